/*
 * Gives the skinned dialogs their shared behaviour: sizing and centring at open, DPI helpers, and
 * a dialog procedure that runs the subclass's OnMessage first for every message and then decides
 * what to return. A press a control takes captures the mouse until the release, and any other
 * press drags the window. OK and Cancel end the dialog only when the end mask allows it.
 */
#include "ui/CommonDlg.h"

#include "platform/windowing/Dialogs.h"
#include "platform/base/Environment.h"
#include "platform/drawing/Gdi.h"
#include "platform/windowing/Input.h"
#include "platform/windowing/Windowing.h"

int CommonDlg::OnInitDialog(HWND hwnd) {
    m_hWnd = hwnd;
    int screenWidth = GetSystemMetrics(SM_CXSCREEN);
    int screenHeight = GetSystemMetrics(SM_CYSCREEN);
    RECT rect{};
    GetWindowRect(hwnd, &rect);
    // With a fixed size, the design size scaled by the window's DPI replaces the resource's size.
    // At 144 DPI, 480 × 225 becomes 720 × 337, and on a 1920-wide screen the left edge is (1920 −
    // 720) / 2 = 600.
    if (m_bFixedSize) rect = RECT{0, 0, ScaleByDpi(m_nDesignWidth), ScaleByDpi(m_nDesignHeight)};
    // Centred on the primary screen (not the work area, not the parent).
    MoveWindow(hwnd, (screenWidth + rect.left - rect.right) / 2, (screenHeight + rect.top - rect.bottom) / 2,
               rect.right - rect.left, rect.bottom - rect.top, FALSE);
    return 1;
}

INT_PTR CommonDlg::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // The capture goes before the release is delivered: its click handler may
    // open a box (without an owner, too) that must get the mouse.
    if (message == WM_LBUTTONUP) {
        OutputDebugStringW(L"WM_LBUTTONDOWN  ReleaseCapture\n");
        ReleaseCapture();
    }
    // OnMessage sees every message first, WM_INITDIALOG and WM_CREATE included, so r is its
    // result; the cases below either return r or replace it.
    int r = OnMessage(message, wParam, lParam);
    switch (message) {
        case WM_INITDIALOG: OnInitDialog(hwnd); return 1;
        case WM_CREATE: OnCreate(); return 1;
        case WM_PAINT: OnPaint(); return r;
        case WM_COMMAND: {
            int id = LOWORD(wParam);
            if ((id == IDOK && (m_nEndDialogMask & END_DIALOG_ON_OK)) ||
                (id == IDCANCEL && (m_nEndDialogMask & END_DIALOG_ON_CANCEL))) {
                // The dialog's own return value is always 0 here, so the outcome has to be kept
                // somewhere else.
                EndDialog(hwnd, 0);
                return 1;
            }
            return OnCommand(wParam, lParam);
        }
        case WM_LBUTTONDOWN:
            if (r != 0) {
                // A control took the press: it keeps the mouse until the release.
                OutputDebugStringW(L"WM_LBUTTONDOWN  SetCapture\n");
                SetCapture(m_hWnd.load());
            } else {
                POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
                ClientToScreen(hwnd, &point);
                // A caption hit sent as WM_NCLBUTTONDOWN starts the system's move loop, so the
                // window follows the pointer.
                SendMessageW(hwnd, WM_NCLBUTTONDOWN, static_cast<WPARAM>(HTCAPTION), MAKELPARAM(point.x, point.y));
            }
            return r;
        case WM_LBUTTONUP: return r;
        default: return r;
    }
}

int CommonDlg::OnMessage(UINT, WPARAM, LPARAM) { return 0; }
int CommonDlg::OnCommand(WPARAM, LPARAM) { return 0; }

// The horizontal logical pixels per inch of the window's DC; 96 means no scaling.
int CommonDlg::GetDpi() {
    HWND hwnd = m_hWnd.load();
    HDC dc = GetDC(hwnd);
    int dpi = GetDeviceCaps(dc, LOGPIXELSX);
    ReleaseDC(hwnd, dc);
    return dpi;
}

// The product is taken in 64 bits before the division so it cannot overflow, and the quotient
// truncates: 225 at 144 DPI gives 337.
int ScaleForDpi(int v, int dpi) { return static_cast<int>(static_cast<long long>(v) * dpi / 96); }

int CommonDlg::ScaleByDpi(int v) { return ScaleForDpi(v, GetDpi()); }

int CommonDlg::FillSolidRect(HDC hdc, const RECT* rect, COLORREF color) {
    HBRUSH brush = CreateSolidBrush(color);
    int result = FillRect(hdc, rect, brush);
    DeleteObject(brush);
    return result;
}

LRESULT CommonDlg::Close() { return SendMessageW(m_hWnd.load(), WM_CLOSE, 0, 0); }
