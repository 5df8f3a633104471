/*
 * Draws a soft shadow behind a top-level window using a second, layered popup window, and keeps it
 * in step by replacing the window's procedure. Initialize puts UpdateLayeredWindow (and
 * DwmIsCompositionEnabled when found) into process-wide state and registers the shadow class.
 * Create then runs on the window's thread: it records the object in a window-to-shadow map and
 * subclasses the window. ParentProc finds the object in that map for every message, and
 * OnParentMessage moves, hides, shows or re-renders the shadow before passing the message on.
 * Update renders a 32-bit DIB through MakeShadow and pushes it with per-pixel alpha; Detach or
 * WM_NCDESTROY undoes the subclass.
 */
#include "ui/WndShadow.h"

#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "ui/ShadowPainter.h"

namespace {

using UpdateLayeredWindowProc = BOOL (*)(HWND, HDC, POINT*, SIZE*, HDC, POINT*, COLORREF, BLENDFUNCTION*, DWORD);
using DwmIsCompositionEnabledProc = HRESULT (*)(BOOL*);

// Initialize registers this class name, Create makes windows of it and ResetForTests unregisters
// it.
constexpr wchar_t kShadowClassName[] = L"DorvyShadowWnd";

// Process-wide shadow state. The map is locked because the windows of
// several threads may have shadows; an object is only ever used on its
// window's thread.
struct ShadowGlobals {
    // The lock is held only around reads and writes of these fields and never across a window
    // call. A message that re-enters ParentProc during SetWindowPos or CreateWindowExW therefore
    // never waits on this non-recursive mutex.
    std::mutex lock;
    // Stays null until Initialize succeeds; Create and Update treat null as meaning no shadow can
    // be drawn.
    UpdateLayeredWindowProc updateLayeredWindow = nullptr;
    // Stays null when dwmapi or its export is missing; WM_DWMCOMPOSITIONCHANGED then leaves the
    // composition bit as it is.
    DwmIsCompositionEnabledProc dwmIsCompositionEnabled = nullptr;
    HINSTANCE instance = nullptr;
    // Keyed by the subclassed window, with at most one entry per window. Entries leave through
    // Detach, WM_NCDESTROY or a failed window creation in Create.
    std::map<HWND, CWndShadow*> shadows;
};

ShadowGlobals& Globals() {
    // The object is never deleted, so no destructor runs at exit and the lock and map stay usable
    // for any message that still reaches ParentProc.
    static auto* globals = new ShadowGlobals();  // used by procedures until exit
    return *globals;
}

// Copies the pointer under the lock so callers can call through it without holding the lock.
UpdateLayeredWindowProc FoundUpdateLayeredWindow() {
    std::lock_guard<std::mutex> guard(Globals().lock);
    return Globals().updateLayeredWindow;
}

// Null for a window that was never attached or whose entry has already been erased.
CWndShadow* FindShadow(HWND parent) {
    std::lock_guard<std::mutex> guard(Globals().lock);
    auto found = Globals().shadows.find(parent);
    return found != Globals().shadows.end() ? found->second : nullptr;
}

DWORD StyleOf(HWND window) { return static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)); }

}  // namespace

CWndShadow::CWndShadow() = default;

CWndShadow::~CWndShadow() { Detach(); }

// The loader calls run outside the lock. After one success, any later call returns false at the
// first check without loading anything again.
bool CWndShadow::Initialize(HINSTANCE instance) {
    ShadowGlobals& globals = Globals();
    {
        std::lock_guard<std::mutex> guard(globals.lock);
        if (globals.updateLayeredWindow != nullptr) return false;
    }
    // The module handles are kept and never freed, so the function pointers taken from them stay
    // valid.
    HMODULE user32 = LoadLibraryW(L"USER32.DLL");
    if (user32 == nullptr) return false;
    FARPROC update = GetProcAddress(user32, "UpdateLayeredWindow");
    if (update == nullptr) return false;
    DwmIsCompositionEnabledProc composition = nullptr;
    // The DWM lookup is optional: if it is missing, Initialize still succeeds and composition
    // tracking never changes.
    if (HMODULE dwmapi = LoadLibraryW(L"dwmapi.dll"); dwmapi != nullptr)
        composition = reinterpret_cast<DwmIsCompositionEnabledProc>(GetProcAddress(dwmapi, "DwmIsCompositionEnabled"));
    {
        std::lock_guard<std::mutex> guard(globals.lock);
        globals.updateLayeredWindow = reinterpret_cast<UpdateLayeredWindowProc>(update);
        globals.dwmIsCompositionEnabled = composition;
        globals.instance = instance;
    }
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    // The shadow window needs no behaviour of its own; its pixels come only from
    // UpdateLayeredWindow.
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW());
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
    windowClass.lpszClassName = kShadowClassName;
    RegisterClassExW(&windowClass);  // a class left by an earlier run serves as well
    return true;
}

// Clears the pointers so the next Initialize runs in full. The map is left untouched, and the
// instance is read under the lock before the class is unregistered outside it.
void CWndShadow::ResetForTests() {
    ShadowGlobals& globals = Globals();
    HINSTANCE instance;
    {
        std::lock_guard<std::mutex> guard(globals.lock);
        globals.updateLayeredWindow = nullptr;
        globals.dwmIsCompositionEnabled = nullptr;
        instance = globals.instance;
        globals.instance = nullptr;
    }
    UnregisterClassW(kShadowClassName, instance);
}

void CWndShadow::Create(HWND parent, bool show) {
    // The flag is set before any check, so one failed attempt is final for this object.
    if (m_created) return;
    m_created = 1;
    if (FoundUpdateLayeredWindow() == nullptr || parent == nullptr || !IsWindow(parent)) return;
    HINSTANCE instance;
    {
        // One shadow per window: a second subclass would find itself as the
        // saved procedure and call itself for ever.
        std::lock_guard<std::mutex> guard(Globals().lock);
        if (Globals().shadows.count(parent) != 0) return;
        Globals().shadows[parent] = this;
        instance = Globals().instance;
    }
    // WS_EX_LAYERED with WS_EX_TRANSPARENT lets mouse input pass through. Making the parent the
    // owner keeps the shadow with it. The zero size is replaced by Update.
    m_shadow = CreateWindowExW(WS_EX_LAYERED | WS_EX_TRANSPARENT, kShadowClassName, nullptr, WS_POPUPWINDOW,
                               CW_USEDEFAULT, 0, 0, 0, parent, nullptr, instance, nullptr);
    // Dropping the entry lets another object attach to this window later. m_parent stays null, so
    // IsAttached reports false and Detach does nothing.
    if (m_shadow == nullptr) {
        std::lock_guard<std::mutex> guard(Globals().lock);
        Globals().shadows.erase(parent);
        return;
    }
    m_parent = parent;
    m_status = kStatusEnabled | kStatusVisible;
    if (show) Show(parent);
    // The procedure is read just before it is replaced. Every message is later forwarded to it
    // through CallWindowProcW.
    m_parentProc = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(parent, GWLP_WNDPROC));
    SetWindowLongPtrW(parent, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CWndShadow::ParentProc));
}

// Erases the map entry only while it still names this object. The saved procedure is restored only
// while ParentProc is still installed, so a subclass added later by other code is not overwritten.
// Clearing m_parent makes repeat calls, such as the one in the destructor, return at once.
void CWndShadow::Detach() {
    HWND parent = m_parent;
    if (parent == nullptr) return;
    {
        std::lock_guard<std::mutex> guard(Globals().lock);
        auto found = Globals().shadows.find(parent);
        if (found != Globals().shadows.end() && found->second == this) Globals().shadows.erase(found);
    }
    if (IsWindow(parent) &&
        GetWindowLongPtrW(parent, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(&CWndShadow::ParentProc))
        SetWindowLongPtrW(parent, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_parentProc));
    if (IsWindow(m_shadow)) DestroyWindow(m_shadow);
    m_parent = nullptr;
}

// A static function because a window procedure carries no object; the map supplies the object for
// the window.
LRESULT CWndShadow::ParentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    CWndShadow* shadow = FindShadow(window);
    // A window whose entry is gone has had its own procedure put back; a
    // stray message has nobody else to go to.
    if (shadow == nullptr) return DefWindowProcW(window, message, wParam, lParam);
    return shadow->OnParentMessage(window, message, wParam, lParam);
}

// Each branch except WM_SHOWWINDOW does its own work and then falls through to the saved
// procedure, so the parent still sees every message.
LRESULT CWndShadow::OnParentMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    WNDPROC parentProc = m_parentProc;
    switch (message) {
        case WM_MOVE:
            if (m_status & kStatusVisible) {
                RECT rect;
                GetWindowRect(window, &rect);
                // Moves the shadow only: its top-left is the window's top-left plus the offset,
                // minus m_size. A window at (100,200) with size 30 and no offset puts the shadow
                // at (70,170).
                SetWindowPos(m_shadow, nullptr, rect.left + m_xOffset - m_size, rect.top + m_yOffset - m_size, 0, 0,
                             SWP_NOSIZE | SWP_NOACTIVATE);
            }
            break;
        case WM_SIZE:
            if ((m_status & kStatusEnabled) && !(m_status & kStatusComposition)) {
                // Maximizing or minimizing hides the shadow and clears its visible bit, so the
                // next restoring WM_SIZE shows it again through the branch below.
                if (wParam == SIZE_MAXIMIZED || wParam == SIZE_MINIMIZED) {
                    ShowWindow(m_shadow, SW_HIDE);
                    m_status &= static_cast<BYTE>(~kStatusVisible);
                } else if (StyleOf(window) & WS_VISIBLE) {
                    m_status |= kStatusParentVisible;
                    // When the shadow was hidden, it is re-rendered and shown without activation.
                    // The pending flag asks for one more render on the next WM_PAINT.
                    if (!(m_status & kStatusVisible)) {
                        m_status |= kStatusVisible;
                        Update(window);
                        ShowWindow(m_shadow, SW_SHOWNA);
                        m_updatePending = true;
                    } else if (LOWORD(lParam) > LOWORD(m_previousSize) || HIWORD(lParam) > HIWORD(m_previousSize)) {
                        m_updatePending = true;  // growing: render once the window has painted
                    } else {
                        Update(window);
                    }
                }
                // Recorded on every WM_SIZE handled here, including maximize and minimize, so the
                // next comparison starts from the latest size.
                m_previousSize = lParam;
            }
            break;
        case WM_PAINT:
            // The pending render happens once, before the parent's own handling of this WM_PAINT,
            // and the flag is then cleared.
            if (m_updatePending) {
                Update(window);
                m_updatePending = false;
            }
            break;
        case WM_EXITSIZEMOVE:
            // One last render when the user ends a move or resize drag.
            if (m_status & kStatusVisible) Update(window);
            break;
        case WM_SHOWWINDOW:
            if ((m_status & kStatusEnabled) && !(m_status & kStatusComposition)) {
                // The parent handles the message first and its result is returned directly, so the
                // message is not passed on a second time below.
                LRESULT result = CallWindowProcW(parentProc, window, message, wParam, lParam);
                if (wParam) {
                    m_updatePending = true;
                    const bool shown = true;
                    Show(window, &shown);
                } else {
                    ShowWindow(m_shadow, SW_HIDE);
                    // Hiding clears both the shadow-visible and the parent-visible bits.
                    m_status &= static_cast<BYTE>(~(kStatusVisible | kStatusParentVisible));
                }
                return result;
            }
            break;
        case WM_DWMCOMPOSITIONCHANGED: {
            DwmIsCompositionEnabledProc composition;
            {
                std::lock_guard<std::mutex> guard(Globals().lock);
                composition = Globals().dwmIsCompositionEnabled;
            }
            if (composition != nullptr) {
                BOOL enabled = FALSE;
                composition(&enabled);
                if (enabled) m_status |= kStatusComposition;
                else m_status &= static_cast<BYTE>(~kStatusComposition);
            }
            // Show re-evaluates the state. While composition is on, it sets no visible bits, so a
            // hidden shadow stays hidden.
            Show(window);
            break;
        }
        // The shadow window goes with its owner. m_shadow keeps the old handle, which Detach
        // checks with IsWindow.
        case WM_DESTROY: DestroyWindow(m_shadow); break;
        // This is the last message the window receives. After the entry is dropped and m_parent
        // cleared, the destructor's Detach returns at once; the message still reaches the saved
        // procedure below.
        case WM_NCDESTROY: {
            // The window goes: drop the entry and put its own procedure back.
            {
                std::lock_guard<std::mutex> guard(Globals().lock);
                Globals().shadows.erase(window);
            }
            SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(parentProc));
            m_parent = nullptr;
            break;
        }
        default: break;
    }
    return CallWindowProcW(parentProc, window, message, wParam, lParam);
}

// The visible bits are only ever added here. If the conditions fail, a shadow that is already
// visible stays shown and is re-rendered.
void CWndShadow::Show(HWND parent, const bool* shown) {
    DWORD style = StyleOf(parent);
    const bool visible = shown != nullptr ? *shown : (style & WS_VISIBLE) != 0;
    if ((m_status & kStatusEnabled) && !(m_status & kStatusComposition) && visible) {
        m_status |= kStatusParentVisible;
        if (!(style & WS_MAXIMIZE) && !(style & WS_MINIMIZE)) m_status |= kStatusVisible;
    }
    if (m_status & kStatusVisible) {
        ShowWindow(m_shadow, SW_SHOWNA);
        Update(parent);
    } else {
        ShowWindow(m_shadow, SW_HIDE);
    }
}

void CWndShadow::Update(HWND parent) {
    UpdateLayeredWindowProc updateLayeredWindow = FoundUpdateLayeredWindow();
    if (updateLayeredWindow == nullptr) return;
    RECT rect;
    if (!GetWindowRect(parent, &rect)) return;
    // The shadow is the window rectangle grown by m_size on every side. A 400x300 window with size
    // 30 gives 460x360, which is 662400 bytes at 4 per pixel.
    int shadowWidth = rect.right - rect.left + 2 * m_size;
    int shadowHeight = rect.bottom - rect.top + 2 * m_size;
    // m_size is signed, so these can come out non-positive; the shadow is then left unchanged.
    if (shadowWidth <= 0 || shadowHeight <= 0) return;

    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = shadowWidth;
    info.bmiHeader.biHeight = shadowHeight;  // positive: rows bottom-up
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    info.bmiHeader.biSizeImage = static_cast<DWORD>(shadowWidth) * static_cast<DWORD>(shadowHeight) * 4;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (dib == nullptr || bits == nullptr) {
        if (dib != nullptr) DeleteObject(dib);
        return;  // the shadow stays as it was
    }
    // Zeroing makes every pixel fully transparent before MakeShadow fills in the shadow.
    // AC_SRC_ALPHA expects premultiplied colour values.
    std::memset(bits, 0, info.bmiHeader.biSizeImage);
    MakeShadow(static_cast<std::uint32_t*>(bits), parent, &rect);

    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HGDIOBJ previous = SelectObject(memory, dib);
    POINT position{rect.left + m_xOffset - m_size, rect.top + m_yOffset - m_size};
    // No repaint is asked for: a layered window's content comes only from the call below.
    MoveWindow(m_shadow, position.x, position.y, shadowWidth, shadowHeight, FALSE);
    SIZE size{shadowWidth, shadowHeight};
    POINT source{0, 0};
    // Constant alpha 255 means only the per-pixel alpha shapes the shadow.
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    updateLayeredWindow(m_shadow, nullptr, &position, &size, memory, &source, 0, &blend, ULW_ALPHA);
    // The previous bitmap is put back before the DC and the DIB are deleted, so the DIB is not
    // deleted while still selected into a DC.
    SelectObject(memory, previous);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    DeleteObject(dib);
}

void CWndShadow::MakeShadow(std::uint32_t* pixels, HWND parent, const RECT* parentRect) {
    int width = parentRect->right - parentRect->left;
    int height = parentRect->bottom - parentRect->top;
    if (width < 0 || height < 0) return;

    // The window's outline, row by row: its region when it has one, else
    // the whole rectangle.
    HRGN region = CreateRectRgn(0, 0, width, height);
    // GetWindowRgn copies the window's region, in window-relative coordinates, when there is one.
    // Otherwise it fails and the full rectangle created above stays.
    GetWindowRgn(parent, region);
    // A row with no inside pixel keeps this default, whose first value is the width and second 0,
    // the reverse of any span found below.
    std::vector<shadow::Span> outline(static_cast<std::size_t>(height), shadow::Span{width, 0});
    for (int row = 0; row < height; ++row) {
        int left = 0;
        while (left < width && !PtInRegion(region, left, row)) ++left;
        if (left == width) continue;
        int right = width - 1;
        while (right > left && !PtInRegion(region, right, row)) --right;
        outline[static_cast<std::size_t>(row)] = shadow::Span{left, right + 1};
    }
    DeleteObject(region);

    shadow::ShadowParams params;
    params.darkness = m_darkness;
    params.sharpness = m_sharpness;
    params.size = m_size;
    params.offsetX = m_xOffset;
    params.offsetY = m_yOffset;
    params.color = m_color;
    // Matches Update's bitmap: (400+60)*(300+60) = 165600 pixels for the example there.
    std::size_t count = static_cast<std::size_t>(width + 2 * m_size) * static_cast<std::size_t>(height + 2 * m_size);
    shadow::RenderShadow(params, width, height, outline, pixels, count);
}

DWORD CWndShadow::PreMultiply(COLORREF color, BYTE alpha) { return shadow::PreMultiply(color, alpha); }
