/*
 * Builds and runs the skinned message box. A static show call creates a box object, gives it its
 * texts, size and button count, and runs the dialog modally. On WM_INITDIALOG the box sizes
 * itself, creates the controls it owns, lays out one or two buttons, and starts a 30 ms painter
 * that also watches the closing flag. A button command stores its id as the result and sends
 * WM_CLOSE, whose handler stops the painter before the default handling ends the dialog. After the
 * modal loop the result is read and the box is deleted.
 */
#include "ui/SkinMessageBox.h"

#include <cwchar>

#include "platform/Win32.h"
#include "ui/BoxLayout.h"
#include "ui/BoxMouse.h"
#include "ui/DialogBinding.h"
#include "ui/OffscreenPaint.h"

namespace {

using Binding = DialogBinding<SkinMessageBox>;

constexpr COLORREF kWhite = 0xFFFFFF;
constexpr COLORREF kMessageColor = 0x373737;
constexpr int kBandHeight = 36;
constexpr int kFooterHeight = 54;

}  // namespace

// Enter (IDOK) and Escape (IDCANCEL) both end the dialog in the base without touching m_result,
// which is how those exits give 1628.
SkinMessageBox::SkinMessageBox(HWND, int smallIcon) : m_smallIcon(smallIcon) {
    m_bFixedSize = true;
    m_nDesignWidth = 480;
    m_nDesignHeight = 225;
    m_nEndDialogMask = END_DIALOG_ON_CANCEL | END_DIALOG_ON_OK;
}

SkinMessageBox::~SkinMessageBox() {
    // The painter stops first, so it cannot draw controls that are about to be freed. The
    // raw-pointer lists are emptied before m_controls, which owns what they point at.
    m_repaint.Stop();
    m_paintList.clear();
    m_mouseList.clear();
    m_controls.clear();
    if (m_font != nullptr) DeleteObject(m_font);
}

int SkinMessageBox::Show(HWND parent, const std::wstring& title, const std::wstring& message,
                         const std::wstring& button, const std::atomic<bool>* closing) {
    return Run(parent, 1, 0, 0, 0, title, message, button, std::wstring(), closing);
}

int SkinMessageBox::ShowYesNo(HWND parent, const std::wstring& title, const std::wstring& message,
                              const std::wstring& firstButton, const std::wstring& secondButton) {
    int result = Run(parent, 1, 1, 0, 0, title, message, firstButton, secondButton, nullptr);
    // Every result except 1629 counts as the second button, so the close button (1612) and the
    // default 1628 both give 1630.
    return result == kFirstButtonId ? kFirstButtonId : kSecondButtonId;
}

int SkinMessageBox::ShowYesNoSized(HWND parent, const std::wstring& title, const std::wstring& message,
                                   const std::wstring& firstButton, const std::wstring& secondButton, int width,
                                   int height, const std::atomic<bool>* closing) {
    int result = Run(parent, 0, 1, width, height, title, message, firstButton, secondButton, closing);
    return result == kFirstButtonId ? kFirstButtonId : kSecondButtonId;
}

int SkinMessageBox::Run(HWND parent, int smallIcon, int twoButtons, int width, int height, const std::wstring& title,
                        const std::wstring& message, const std::wstring& firstButton, const std::wstring& secondButton,
                        const std::atomic<bool>* closing) {
    auto box = std::make_unique<SkinMessageBox>(parent, smallIcon);
    box->m_closing = closing;
    // A size replaces the design size only when both width and height are positive; Show and
    // ShowYesNo pass 0 and keep 480 × 225.
    if (width > 0 && height > 0) box->SetSize(width, height);
    box->SetTwoButtons(twoButtons);
    box->SetTexts(title, message, firstButton, secondButton);
    // The binding is told about the box before the window exists and cancelled once
    // DialogBoxParamW returns. The dialog's return value is not used; the result is read from the
    // box.
    Binding::Expect(box.get());
    DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kDialogResource), parent, &Binding::Procedure, 0);
    Binding::Cancel(box.get());
    int result = box->GetResult();
    box.reset();  // joins the repaint thread, then frees the controls
    return result;
}

SkinMessageBox* SkinMessageBox::FromWindow(HWND hwnd) {
    // The pointer comes from the window's user data and is null when nothing has stored one there.
    return reinterpret_cast<SkinMessageBox*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

void SkinMessageBox::SetSize(int width, int height) {
    m_nDesignWidth = width;
    m_nDesignHeight = height;
}

void SkinMessageBox::SetTwoButtons(int twoButtons) { m_twoButtons = twoButtons; }

void SkinMessageBox::SetTexts(const std::wstring& title, const std::wstring& message, const std::wstring& firstButton,
                              const std::wstring& secondButton) {
    m_title = title;
    m_messageText = message;
    m_firstButtonText = firstButton;
    m_secondButtonText = secondButton;
}

int SkinMessageBox::OnInitDialog(HWND hwnd) {
    CommonDlg::OnInitDialog(hwnd);
    CreateControls();
    ArrangeButtons();
    // The painter looks at the closing flag too: the box ends within one
    // of its turns of the flag being set, and at once when it already is.
    m_repaint.Start(
        [this] {
            // This runs on the painter thread on every turn, which is why EndIfClosing posts its
            // command instead of sending it.
            EndIfClosing();
            OnPaint();
        },
        std::chrono::milliseconds(30));
    // A flag that was set before the box opened ends the box here, without waiting for the
    // painter's first turn.
    EndIfClosing();
    return 1;
}

void SkinMessageBox::EndIfClosing() {
    // The exchange lets only the first caller through, painter or init, so at most one close
    // command is ever posted.
    if (m_closing == nullptr || !m_closing->load() || m_closeSent.exchange(true)) return;
    // The posted command reaches OnCommand on the box's own thread, which stores 1612 and closes
    // the box.
    PostMessageW(GetHwnd(), WM_COMMAND, kCloseButtonId, 0);
}

HBITMAP SkinMessageBox::Bitmap(UINT id) { return m_bitmaps.LoadOrDraw(id); }

template <typename Control>
Control* SkinMessageBox::AddControl(std::unique_ptr<Control> control) {
    Control* raw = control.get();
    // The list takes ownership, and the returned raw pointer stays valid for as long as m_controls
    // holds the control.
    m_controls.push_back(std::move(control));
    return raw;
}

// Rectangles in design pixels, scaled by the DPI (BoxLayout.h).
void SkinMessageBox::CreateControls() {
    const int W = m_nDesignWidth;
    const int H = m_nDesignHeight;
    HWND hwnd = GetHwnd();
    m_dpi = GetDpi();
    // The bitmap cache must know the DPI before the first Bitmap call below.
    m_bitmaps.SetDpi(m_dpi);

    LOGFONTW logFont{};
    HDC dc = GetDC(hwnd);
    // The font is 14 design pixels tall at the screen's vertical DPI; a negative height selects
    // character height. At 120 DPI it is -18.
    logFont.lfHeight = -MulDiv(14, GetDeviceCaps(dc, LOGPIXELSY), 96);
    ReleaseDC(hwnd, dc);
    // Copying at most LF_FACESIZE − 1 characters leaves the zeroed last element in place as the
    // terminator.
    std::wcsncpy(logFont.lfFaceName, L"微软雅黑", LF_FACESIZE - 1);
    m_font = CreateFontIndirectW(&logFont);

    auto title = MakeScaledControl<StaticCtrl>(hwnd, m_dpi, 10, 5, W - 100, 30);
    title->SetFont(m_font);
    title->SetTextColor(kWhite);
    title->SetTextFormat(DT_VCENTER | DT_SINGLELINE);
    title->SetText(m_title);
    m_titleLabel = AddControl(std::move(title));
    m_paintList.push_back(m_titleLabel);

    // At the default width the close button spans 461 to 478 across and 0 to 21 down, in the
    // band's top-right corner.
    auto close = MakeScaledControl<ButtonCtrlEx>(hwnd, m_dpi, W - 19, 0, W - 2, 21);
    close->SetId(kCloseButtonId);
    close->SetFont(m_font);
    close->SetDrawImage(1);
    close->SetTextColor(kWhite);
    close->SetStateColors(kWhite, kWhite, kWhite, kWhite);
    close->SetStateImages(Bitmap(179), Bitmap(178), Bitmap(180), nullptr);
    m_closeButton = AddControl(std::move(close));
    m_mouseList.push_back(m_closeButton);

    std::unique_ptr<StaticCtrl> icon;
    if (m_smallIcon) {
        // The icon is centred on half the design height. At a height of 225 the small icon spans
        // 97 to 127 and the large one 78 to 130.
        icon = MakeScaledControl<StaticCtrl>(hwnd, m_dpi, 20, H / 2 - 15, 50, H / 2 + 15);
        icon->SetStateImages(Bitmap(175), nullptr, nullptr, nullptr);
    } else {
        icon = MakeScaledControl<StaticCtrl>(hwnd, m_dpi, 20, H / 2 - 34, 72, H / 2 + 18);
        icon->SetStateImages(Bitmap(192), nullptr, nullptr, nullptr);
    }
    icon->SetFont(m_font);
    icon->SetDrawImage(1);
    m_icon = AddControl(std::move(icon));
    m_paintList.push_back(m_icon);

    // Both message rectangles end 54 above the bottom, where the footer starts, and begin to the
    // right of their icon.
    auto message = m_smallIcon ? MakeScaledControl<StaticCtrl>(hwnd, m_dpi, 60, 36, W - 10, H - 54)
                               : MakeScaledControl<StaticCtrl>(hwnd, m_dpi, 104, 30, W - 15, H - 54);
    message->SetFont(m_font);
    message->SetTextColor(kMessageColor);
    message->SetTextFormat(DT_EDITCONTROL | DT_WORDBREAK);  // wraps, centred vertically
    message->SetText(m_messageText);
    m_message = AddControl(std::move(message));
    m_paintList.push_back(m_message);

    auto first = MakeScaledControl<ButtonCtrlEx>(hwnd, m_dpi, W - 220, H - 43, W - 120, H - 11);
    first->SetId(kFirstButtonId);
    first->SetFont(m_font);
    first->SetDrawImage(1);
    first->SetTextColor(kWhite);
    first->SetStateColors(kWhite, kWhite, kWhite, kWhite);
    first->SetStateImages(Bitmap(176), Bitmap(174), Bitmap(177), nullptr);
    first->SetVisible(true);
    first->SetText(m_firstButtonText);
    m_firstButton = AddControl(std::move(first));
    m_mouseList.push_back(m_firstButton);

    auto second = MakeScaledControl<ButtonCtrlEx>(hwnd, m_dpi, W - 110, H - 43, W - 10, H - 11);
    second->SetId(kSecondButtonId);
    second->SetFont(m_font);
    second->SetDrawImage(1);
    second->SetTextColor(kWhite);
    second->SetStateColors(kWhite, kWhite, kWhite, kWhite);
    second->SetStateImages(Bitmap(176), Bitmap(174), Bitmap(177), nullptr);
    // The second button stays hidden until ArrangeButtons decides; its rectangle here is the
    // two-button one.
    second->SetVisible(false);
    second->SetText(m_secondButtonText);
    m_secondButton = AddControl(std::move(second));
    m_mouseList.push_back(m_secondButton);

    // The buttons go last in the paint list, so they are drawn over the static controls.
    for (ButtonCtrlEx* control : m_mouseList) m_paintList.push_back(control);
}

void SkinMessageBox::ArrangeButtons() {
    const int W = m_nDesignWidth;
    const int H = m_nDesignHeight;
    if (m_twoButtons) {
        RECT first = ScaledRect(W - 220, H - 43, W - 120, H - 11, m_dpi);
        RECT second = ScaledRect(W - 110, H - 43, W - 10, H - 11, m_dpi);
        m_firstButton->SetRect(&first);
        m_secondButton->SetRect(&second);
        m_firstButton->SetVisible(true);
        m_secondButton->SetVisible(true);
    } else {
        // A single button is centred and 100 wide: at a width of 480 it spans 190 to 290.
        RECT first = ScaledRect(W / 2 - 50, H - 43, W / 2 + 50, H - 11, m_dpi);
        m_firstButton->SetRect(&first);
        m_secondButton->SetVisible(false);
    }
}

int SkinMessageBox::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CLOSE) return OnClose();
    // Everything else goes through the shared dispatch, with the buttons' list and this box's own
    // press flag.
    return DispatchBoxMessage(m_mouseList, message, wParam, lParam, m_buttonDown);
}

int SkinMessageBox::OnCommand(WPARAM wParam, LPARAM) {
    // wParam is compared whole, so a command matches only when its high word is zero.
    switch (wParam) {
        case kCloseButtonId:
        case 1626:
        case kDefaultResult:
        case kFirstButtonId:
        case kSecondButtonId:
            // The button's id becomes the result. The WM_CLOSE that follows does not change it,
            // because the base ends the dialog on IDCANCEL without calling this method.
            m_result = static_cast<int>(wParam);
            SendMessageW(GetHwnd(), WM_CLOSE, 0, 0);
            return 1;
        default: return 0;
    }
}

int SkinMessageBox::OnClose() {
    // The painter ends before the dialog does; 0 lets the default handling
    // turn WM_CLOSE into IDCANCEL, which ends the dialog.
    m_repaint.Stop(1000);
    return 0;
}

void SkinMessageBox::OnPaint() {
    // WM_PAINT arrives on the dialog's thread while the painter calls this every 30 ms; the lock
    // keeps the two from painting at the same time.
    std::lock_guard<std::mutex> paintGuard(m_paintLock);
    HWND hwnd = GetHwnd();
    RECT client{};
    GetClientRect(hwnd, &client);
    // The whole client area: the window is the design size scaled by the DPI.
    OffscreenPaint frame(hwnd, client.right, client.bottom);
    // When the offscreen frame cannot be made, nothing is drawn on this turn.
    if (!frame.IsReady()) return;
    HDC memory = frame.Memory();

    // Band and footer heights are design pixels scaled like the controls: at 144 DPI they are 54
    // and 81 pixels.
    RECT band{0, 0, client.right, ScaleForDpi(kBandHeight, m_dpi)};
    RECT footer{0, client.bottom - ScaleForDpi(kFooterHeight, m_dpi), client.right, client.bottom};
    FillSolidRect(memory, &client, kWhite);
    FillSolidRect(memory, &band, RGB(74, 71, 181));
    FillSolidRect(memory, &footer, RGB(247, 251, 253));
    // The controls draw after the fills, in paint-list order, into the memory DC; Present then
    // puts the whole frame on the window.
    for (CommonCtrl* control : m_paintList) control->Draw(memory);
    frame.Present(client.right, client.bottom);
}
