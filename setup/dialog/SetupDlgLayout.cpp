// The compact layout: every owner-drawn control of the main dialog, the
// options panel that the "Custom" toggle folds out below the window, and the
// control table of each page.
#include <cwchar>

#include "platform/drawing/Gdi.h"
#include "setup/render/FallbackArt.h"
#include "setup/startup/ProductConfig.h"
#include "setup/dialog/SetupDlg.h"
#include "setup/startup/SetupOptions.h"
#include "ui/lang/Language.h"
#include "util/StringConvert.h"

namespace {

// Every rectangle in this file is given in design pixels against W by H. ScaleByDpi converts to
// screen pixels only where a real window is made or moved: the edit box and the window height.
constexpr int W = SetupDlg::kDesignWidth;
constexpr int H = SetupDlg::kDesignHeight;

// Font heights: the frames are composed in design pixels (96 DPI) and scaled
// to the screen as a whole, so fonts are made for 96 DPI too.
constexpr int kFrameDpi = 96;
// A negative LOGFONT height asks for character height. 11 points gives -MulDiv(11, 96, 72) = -15,
// and 20 points gives -27, with 26.67 rounded up.
int PointHeight(int points) { return -MulDiv(points, kFrameDpi, 72); }
// With a frame DPI of 96 this returns the pixel count negated, so 14 gives -14.
int PixelHeight(int pixels) { return -MulDiv(pixels, kFrameDpi, 96); }

}  // namespace

// Takes ownership into m_controls and registers the pointer for drawing. Only ButtonCtrlEx-derived
// controls added with input set go to m_inputList, which MouseControls hit-tests; everything else
// goes straight to m_paintList. The raw pointer stays valid while m_controls holds the unique_ptr.
template <typename Control>
Control* SetupDlg::AddControl(std::unique_ptr<Control> control, bool input) {
    Control* raw = control.get();
    std::lock_guard<std::recursive_mutex> guard(m_uiLock);
    if constexpr (std::is_base_of_v<ButtonCtrlEx, Control>) {
        if (input) m_inputList.push_back(raw);
        else m_paintList.push_back(raw);
    } else {
        m_paintList.push_back(raw);
    }
    m_controls.push_back(std::move(control));
    return raw;
}

// Ownership only: the control joins neither list, so it is drawn or hit-tested only if other code
// reaches it, as MouseControls does for the survey and more-apps rows.
template <typename Control>
Control* SetupDlg::OwnControl(std::unique_ptr<Control> control) {
    Control* raw = control.get();
    std::lock_guard<std::recursive_mutex> guard(m_uiLock);
    m_controls.push_back(std::move(control));
    return raw;
}

// Id 0 yields null without a load. A skin bitmap is tried first, then a drawn fallback. Every
// non-null handle is recorded in m_bitmaps, and a handle may be shared by several controls, as the
// close images are.
HBITMAP SetupDlg::Bitmap(UINT id) {
    if (id == 0) return nullptr;
    HBITMAP bitmap = LoadSkinBitmap(id);
    if (bitmap == nullptr) bitmap = DrawDialogFallbackBitmap(id);
    if (bitmap != nullptr) m_bitmaps.push_back(bitmap);
    return bitmap;
}

// Weight 700 is bold and 0 leaves the weight to GDI. The face name is cut to LF_FACESIZE - 1
// characters, so the zero-filled LOGFONT keeps its terminator. A failed creation returns null and
// is not recorded.
HFONT SetupDlg::MakeFaceFont(int pixels, bool bold, const std::wstring& face) {
    LOGFONTW font{};
    font.lfHeight = PixelHeight(pixels);
    font.lfWeight = bold ? 700 : 0;
    std::wcsncpy(font.lfFaceName, face.c_str(), LF_FACESIZE - 1);
    HFONT handle = CreateFontIndirectW(&font);
    if (handle != nullptr) m_fonts.push_back(handle);
    return handle;
}

// A Japanese system gets 12 pixels (-12); other systems get 11 points, which is -15 at 96 DPI.
HFONT SetupDlg::MakeButtonFont() {
    return MakeFont(IsSystemLanguageJapanese() ? PixelHeight(12) : PointHeight(11), false);
}

// Returns a copy made under the UI lock, so the caller can walk it after the lock is gone. The
// input list comes first, then each survey row's check box, button and link, then the more-apps
// controls, with null entries skipped.
std::vector<ButtonCtrlEx*> SetupDlg::MouseControls() {
    std::lock_guard<std::recursive_mutex> guard(m_uiLock);
    std::vector<ButtonCtrlEx*> controls = m_inputList;
    for (const SurveyRowEntry& row : m_surveyRows)
        for (ButtonCtrlEx* control :
             {static_cast<ButtonCtrlEx*>(row.checkBox), row.button, static_cast<ButtonCtrlEx*>(row.link)})
            if (control != nullptr) controls.push_back(control);
    for (const MoreAppsRowEntry& row : m_moreAppsRows)
        if (row.control != nullptr) controls.push_back(row.control);
    return controls;
}

// Close and minimize are 17 by 21 buttons on the top edge at the given lefts. A 64-bit setup picks
// different logo bitmaps. The finish logo and the version label start hidden until a page shows
// them.
void SetupDlg::CreateTitleControls(int closeLeft, int minimizeLeft, COLORREF versionColour) {
    HWND hwnd = GetHwnd();
    const bool x64 = m_setupInfo.m_is64Bit != 0;
    auto close = std::make_unique<ButtonCtrlEx>(hwnd, closeLeft, 0, closeLeft + 17, 21);
    // Kept in members because the finished-page close button reuses the hover and pressed images.
    m_closeImages[0] = Bitmap(140);
    m_closeImages[1] = Bitmap(143);
    m_closeImages[2] = Bitmap(142);
    close->SetStateImages(m_closeImages[0], m_closeImages[1], m_closeImages[2], nullptr);
    close->SetDrawImage(1);
    close->SetId(IDC_SETUP_CLOSE);
    m_closeButton = AddControl(std::move(close), true);

    auto minimize = std::make_unique<ButtonCtrlEx>(hwnd, minimizeLeft, 0, minimizeLeft + 17, 21);
    minimize->SetStateImages(Bitmap(144), Bitmap(147), Bitmap(146), nullptr);
    minimize->SetDrawImage(1);
    minimize->SetId(IDC_SETUP_MINIMIZE);
    m_minimizeButton = AddControl(std::move(minimize), true);

    auto logo = std::make_unique<StaticCtrl>(hwnd, 0, 0, 206, 45);
    logo->SetStateImages(Bitmap(x64 ? 187 : 138), nullptr, nullptr, nullptr);
    logo->SetDrawImage(1);
    m_logoPicture = AddControl(std::move(logo), false);

    auto finishLogo = std::make_unique<StaticCtrl>(hwnd, 0, 0, 206, 45);
    finishLogo->SetStateImages(Bitmap(x64 ? 188 : 139), nullptr, nullptr, nullptr);
    finishLogo->SetDrawImage(1);
    finishLogo->SetVisible(false);
    m_finishLogoPicture = AddControl(std::move(finishLogo), false);

    // A 400 by 20 label just under the logo strip, which ends at y 45.
    auto version = std::make_unique<StaticCtrl>(hwnd, 13, 39, 413, 59);
    version->SetFont(MakeFont(PixelHeight(12), false));
    version->SetTextColor(versionColour);
    version->SetStateColors(versionColour, versionColour, versionColour, versionColour);
    version->SetTextFormat(0x24);
    version->SetVisible(false);
    m_versionLabel = AddControl(std::move(version), false);
}

// Only the compact layout names a face here. MakeFaceFont callers and the edit box font copy
// whatever this returns.
std::wstring SetupDlg::GetUiFontName() { return m_compact ? std::wstring(L"微软雅黑") : std::wstring(); }

COLORREF SetupDlg::GetBackgroundColor() { return m_compact ? 0xFFFFFF : 0xFAF8F7; }

// Always returns 0. A non-compact dialog gets the large or uninstall layout and stops there. The
// compact path builds, in order: the install button, the ring, the install path, the countdown,
// the options panel, the title controls and the finished-state images. It then applies the current
// page and fixes the paint order.
int SetupDlg::CreateControls() {
    std::lock_guard<std::recursive_mutex> guard(m_uiLock);
    // Only the lists are emptied. Controls already in m_controls stay owned but are no longer
    // painted or hit-tested.
    m_inputList.clear();
    m_paintList.clear();
    if (!m_compact) {
        if (GetProductConfig()->UseLargeLayout()) CreateLargeLayout();
        else CreateUninstallLayout();
        return 0;
    }
    HWND hwnd = GetHwnd();
    bool silent = SetupOptions::IsSilent() != 0;
    ProductColors colors = GetProductConfig()->GetColors();

    int l4 = GetLangLayoutValue(4);
    // (W - l4) / 2 leaves equal margins, so for l4 = 200 and W = 600 the button spans x 200 to
    // 400. From H - 51 to H - 11 it is 40 pixels tall.
    auto install = std::make_unique<ButtonColorCtrlEx>(hwnd, (W - l4) / 2, H - 51, (W - l4) / 2 + l4, H - 11);
    install->SetId(IDC_SETUP_INSTALL);
    install->SetText(GetLangText(0));
    install->SetFont(MakeFont(PointHeight(20), false));
    install->SetStateColors(colors.values[0], colors.values[1], colors.values[2], colors.values[3]);
    install->SetBorderColors(colors.values[4], colors.values[5], colors.values[6], colors.values[7]);
    install->SetFillColors(colors.values[8], colors.values[9], colors.values[10], colors.values[11]);
    install->SetBorderWidth(2);
    install->SetDrawImage(0);
    // Saved before ownership moves, so ApplyFinishButton can always widen from this first
    // rectangle.
    m_installButtonLayoutRect = install->GetRect();
    m_installButton = AddControl(std::move(install), true);

    // The 311 by 311 ring picture is placed where the renderer draws its ring.
    const POINT origin = m_renderer.RingOrigin();
    auto ring = std::make_unique<StaticCtrl>(hwnd, origin.x, origin.y, origin.x + 311, origin.y + 311);
    ring->SetStateImages(Bitmap(190), nullptr, nullptr, nullptr);
    ring->SetDrawImage(1);
    m_ringPicture = AddControl(std::move(ring), false);

    // The install path: a silent run's own, an earlier install's folder that
    // still exists, or the default folder.
    std::wstring installPath;
    // A silent run's path counts only when it is non-empty. Otherwise a found earlier folder
    // counts only if it still exists on disk, and anything else falls back to the default folder.
    if (silent && !SetupOptions::GetInstallPath().empty()) {
        installPath = SetupOptions::GetInstallPath();
    } else {
        const std::wstring old = FindOldInstallPath();
        if (!old.empty() && PathFileExistsW(old.c_str())) installPath = old;
        else installPath = GetDefaultInstallDir();
    }
    {
        // Written under the text lock, which is also the lock the report and page code holds while
        // reading the other shared session strings.
        std::lock_guard<std::mutex> textGuard(m_textLock);
        m_installPath = installPath;
    }
    AccentColors accents = GetProductConfig()->GetColors2();
    // Only the first four accent colours are copied. Index 2 is the countdown text, 0 its state
    // colours, and 1 the version label.
    for (int i = 0; i < 4; ++i) m_accent[i] = accents.values[i];

    // Full width less 3-pixel margins, from H - 94 to H - 57, so it sits just above the install
    // button's top at H - 51.
    auto countdown = std::make_unique<StaticCtrl>(hwnd, 3, H - 94, W - 3, H - 57);
    countdown->SetFont(MakeFont(PixelHeight(14), false));
    countdown->SetTextColor(m_accent[2]);
    countdown->SetStateColors(m_accent[0], m_accent[0], m_accent[0], m_accent[0]);
    countdown->SetTextFormat(0x19);
    countdown->SetVisible(!silent);
    m_countdownLabel = AddControl(std::move(countdown), false);

    // The panel exists only in a non-silent run. Folding it at once keeps the window at design
    // height H and hides the controls made visible during creation, such as the browse button.
    if (!silent) {
        CreateOptionsPanel();
        ShowOptionsPanel(false);
    }

    // Close runs from W - 22 to W - 5 and minimize from W - 42 to W - 25, leaving a 3-pixel gap.
    CreateTitleControls(W - 22, W - 42, m_accent[1]);
    // The finished close button differs only in its normal image. Minimize gets three images of
    // its own.
    m_closeFinishedImages[0] = Bitmap(148);
    m_closeFinishedImages[1] = m_closeImages[1];
    m_closeFinishedImages[2] = m_closeImages[2];
    m_minimizeFinishedImages[0] = Bitmap(149);
    m_minimizeFinishedImages[1] = Bitmap(151);
    m_minimizeFinishedImages[2] = Bitmap(150);

    // The current page is applied before the paint order is settled, and on PAGE_WELCOME this
    // folds the panel once more.
    UpdateCtrlStatus(m_pageState);
    // Paint order: the pictures and labels first, then every input control.
    for (ButtonCtrlEx* control : m_inputList) m_paintList.push_back(control);
    return 0;
}

// Every panel control lies below the design height, from H + 8 to H + 159, so none is on screen
// until ShowOptionsPanel grows the window by kPanelHeight. l0 to l3 are the language table's
// widths for the license text, its link, the join text and its link.
void SetupDlg::CreateOptionsPanel() {
    std::lock_guard<std::recursive_mutex> guard(m_uiLock);
    HWND hwnd = GetHwnd();
    const int l0 = GetLangLayoutValue(0), l1 = GetLangLayoutValue(1), l2 = GetLangLayoutValue(2),
              l3 = GetLangLayoutValue(3);
    HFONT toggleFont = MakeFont(PixelHeight(14), false);
    HFONT panelFont = MakeFont(PixelHeight(14), false);
    HFONT hoverFont = MakeFont(PixelHeight(14), true);
    // One set of four box images is shared by every check box in the panel.
    HBITMAP box[4] = {Bitmap(157), Bitmap(158), Bitmap(159), Bitmap(160)};

    // A 135 by 26 toggle at the bottom right: text in x 0 to 119, and a 14 by 8 arrow box at x
    // 121.
    auto toggle = std::make_unique<CheckButtonCtrlEx>(hwnd, W - 148, H - 46, W - 13, H - 20);
    toggle->SetId(IDC_SETUP_CUSTOM);
    toggle->SetText(GetLangText(1));
    toggle->SetFont(toggleFont);
    toggle->SetStateColors(0xCEC0A3, 0xE3A378, 0xE3A378, 0xCCCBC2);
    toggle->SetTextFormat(0x26);
    toggle->SetBoxRect(121, 9, 14, 8);
    toggle->SetTextRect(0, 0, 119, 26);
    // Unchecked, it shows 165 normally and 166 on hover and press. Checked, it shows 167 and 168.
    HBITMAP toggleOpen = Bitmap(166), toggleClosed = Bitmap(168);
    toggle->SetStateImages(Bitmap(165), toggleOpen, toggleOpen, nullptr);
    toggle->SetCheckedImages(Bitmap(167), toggleClosed, toggleClosed, nullptr);
    toggle->SetDrawImage(1);
    toggle->SetCheck(false);
    m_optionsToggle = AddControl(std::move(toggle), true);

    // Each box is 14 by 14 at y 3 with text from x 20. The checked state reuses the same four
    // images in a different order. Controls start hidden because the panel starts folded.
    auto checkBox = [&](int command, int textId, int left, int top, int right, int bottom, int textWidth) {
        auto control = std::make_unique<CheckButtonCtrlEx>(hwnd, left, top, right, bottom);
        control->SetId(command);
        control->SetText(GetLangText(textId));
        control->SetFont(panelFont);
        control->SetStateColors(0x777777, 0x777777, 0x777777, 0x777777);
        control->SetTextFormat(0x24);
        control->SetBoxRect(0, 3, 14, 14);
        control->SetTextRect(20, 0, textWidth, 20);
        control->SetStateImages(box[0], box[1], box[2], nullptr);
        control->SetCheckedImages(box[2], box[3], box[0], nullptr);
        control->SetDrawImage(1);
        control->SetVisible(false);
        return control;
    };
    auto link = [&](int command, int textId, int left, int top, int right, int bottom) {
        auto control = std::make_unique<HyLinkCtrlEx>(hwnd, left, top, right, bottom);
        control->SetId(command);
        control->SetText(GetLangText(textId));
        control->SetFont(panelFont);
        control->SetHoverFont(hoverFont);
        control->SetStateColors(0xE58C19, 0xE58C19, 0xE58C19, 0xE58C19);
        control->SetTextFormat(0x24);
        control->SetVisible(false);
        return control;
    };

    // The license box starts at x 44 with width l0, and 25 pixels of that go to box and gap. Its
    // link starts exactly where the box ends. The license starts checked.
    auto license = checkBox(IDC_SETUP_LICENSE, 2, 44, H + 8, 44 + l0, H + 28, l0 - 25);
    license->SetCheck(true);
    m_licenseBox = AddControl(std::move(license), true);
    m_licenseLink = AddControl(link(IDC_SETUP_LICENSE_LINK, 3, 44 + l0, H + 8, 44 + l0 + l1, H + 28), true);

    // Kept in design pixels. The window's size comes from scaled edges, not a scaled width, so it
    // rounds the same way as the browse button that starts at the scaled 549.
    m_editRect = RECT{44, H + 43, 549, H + 69};
    int scaledLeft = ScaleByDpi(m_editRect.left), scaledTop = ScaleByDpi(m_editRect.top);
    m_editBox = CreateWindowExW(0, L"edit", GetInstallPath().c_str(), 0x50800024, scaledLeft, scaledTop,
                                ScaleByDpi(m_editRect.right) - scaledLeft, ScaleByDpi(m_editRect.bottom) - scaledTop,
                                hwnd, nullptr, GetModuleHandleW(nullptr), nullptr);
    // Unlike the frame fonts, the edit box is a real window and needs a font at the screen DPI. At
    // 144 DPI, -MulDiv(14, 144, 96) = -21.
    if (m_editBox != nullptr) {
        HDC screen = GetDC(hwnd);
        int logPixelsY = GetDeviceCaps(screen, LOGPIXELSY);
        ReleaseDC(hwnd, screen);
        LOGFONTW font{};
        font.lfHeight = -MulDiv(14, logPixelsY, 96);  // a real window at the screen's DPI
        std::wcsncpy(font.lfFaceName, GetUiFontName().c_str(), LF_FACESIZE - 1);
        HFONT editFont = CreateFontIndirectW(&font);
        if (editFont != nullptr) m_fonts.push_back(editFont);
        SendMessageW(m_editBox, WM_SETFONT, reinterpret_cast<WPARAM>(editFont), 1);
        // Both edges move 4 right and 1 down, shifting the text inside the box while keeping the
        // formatting rectangle's size.
        RECT client{};
        GetClientRect(m_editBox, &client);
        client.left += 4;
        client.right += 4;
        client.top += 1;
        client.bottom += 1;
        SendMessageW(m_editBox, EM_SETRECT, 0, reinterpret_cast<LPARAM>(&client));
    }

    // Adjoins the edit box's right edge at 549 over the same rows. SetVisible(true) lasts only
    // until the panel is folded.
    auto browse = std::make_unique<ButtonCtrlEx>(hwnd, 549, H + 43, 578, H + 69);
    browse->SetId(IDC_SETUP_BROWSE);
    browse->SetStateImages(Bitmap(171), Bitmap(170), Bitmap(169), nullptr);
    browse->SetDrawImage(1);
    browse->SetVisible(true);
    m_browseButton = AddControl(std::move(browse), true);

    // Bit 1 checks the desktop box and bit 2 the join box. Run-after is always checked.
    int flags = m_optionsFlags;
    // The row ends at W / 2 + 100, and the text width is that width less 25 for box and gap.
    auto desktop = checkBox(IDC_SETUP_DESKTOP, 4, 44, H + 79, W / 2 + 100, H + 99, W / 2 + 100 - 44 - 25);
    desktop->SetCheck((flags & 1) != 0);
    m_desktopBox = AddControl(std::move(desktop), true);
    auto runAfter = checkBox(IDC_SETUP_RUN_AFTER, 55, 44, H + 109, W / 2 + 100, H + 129, W / 2 + 100 - 44 - 25);
    runAfter->SetCheck(true);
    m_runAfterBox = AddControl(std::move(runAfter), true);
    // The join box has width l2, and its link follows at 44 + l2 with width l3.
    auto join = checkBox(IDC_SETUP_JOIN, 7, 44, H + 139, 44 + l2, H + 159, l2 - 25);
    join->SetCheck((flags & 2) != 0);
    m_joinBox = AddControl(std::move(join), true);
    m_programmeLink = AddControl(link(IDC_SETUP_PROGRAMME_LINK, 8, 44 + l2, H + 139, 44 + l2 + l3, H + 159), true);
}

// The current height is read first, so the window moves only when the height must change. Showing
// stops the auto-start timer and hides the countdown, and folding again restores neither.
void SetupDlg::ShowOptionsPanel(bool show) {
    HWND hwnd = GetHwnd();
    RECT window{};
    GetWindowRect(hwnd, &window);
    int currentHeight = window.bottom - window.top;
    int targetHeight;
    {
        std::lock_guard<std::recursive_mutex> guard(m_uiLock);
        if (show) {
            KillTimer(hwnd, TIMER_AUTO_START);  // the countdown stops for good
            if (m_countdownLabel != nullptr) m_countdownLabel->SetVisible(false);
        }
        // Open means H + kPanelHeight design pixels, folded means H, and either is converted to
        // screen pixels.
        targetHeight = ScaleByDpi(show ? H + kPanelHeight : H);
        if (m_editBox != nullptr) EnableWindow(m_editBox, show ? TRUE : FALSE);
        // The toggle is not in this set, so it stays visible while the panel folds.
        for (CommonCtrl* control : {static_cast<CommonCtrl*>(m_licenseBox), static_cast<CommonCtrl*>(m_licenseLink),
                                    static_cast<CommonCtrl*>(m_browseButton), static_cast<CommonCtrl*>(m_desktopBox),
                                    static_cast<CommonCtrl*>(m_joinBox), static_cast<CommonCtrl*>(m_programmeLink),
                                    static_cast<CommonCtrl*>(m_runAfterBox)}) {
            if (control != nullptr) control->SetVisible(show);
        }
    }
    // Window calls go without the UI lock: they send messages.
    if (m_editBox != nullptr) ShowWindow(m_editBox, show ? SW_SHOW : SW_HIDE);
    // The top-left corner stays in place, and the width is always the scaled design width.
    if (targetHeight != currentHeight) MoveWindow(hwnd, window.left, window.top, ScaleByDpi(W), targetHeight, TRUE);
}

// Does nothing without an install button.
void SetupDlg::ApplyFinishButton() {
    if (m_installButton == nullptr) return;
    // Widened from the rectangle the layout gave the button, never from its
    // current one, so applying the page again changes nothing.
    const RECT* layout = m_installButtonLayoutRect.GetRECT();
    // A layout span of 200 to 400 becomes 100 to 500.
    RECT widened{layout->left - 100, layout->top, layout->right + 100, layout->bottom};
    m_installButton->SetRect(&widened);
    // With zeroed border and fill colours, the button is drawn through its state colours alone.
    m_installButton->SetStateColors(0xBF5300, 0x9300DF, 0xBF5300, 0xD7D7D7);
    m_installButton->SetBorderColors(0, 0, 0, 0);
    m_installButton->SetFillColors(0, 0, 0, 0);
    // Text 44 is used when the run needs a restart, text 9 otherwise. The button is shown only
    // when the install succeeded.
    m_installButton->SetText(GetLangText(m_run->Flags().restartNeeded ? 44 : 9));
    m_installButton->SetVisible(m_run->Flags().installSucceeded != 0);
}

// Re-applies the busy page only while the dialog is on it, for example to hide close once the
// download has ended. The recursive lock lets UpdateCtrlStatus take the lock again.
void SetupDlg::ApplyBusyFrame() {
    std::lock_guard<std::recursive_mutex> guard(m_uiLock);
    if (m_pageState == PAGE_BUSY) UpdateCtrlStatus(PAGE_BUSY);
}

// A non-compact dialog forwards only when m_large is set.
void SetupDlg::UpdateCtrlStatus(int pageState) {
    if (!m_compact) {
        if (m_large) UpdateLargeLayoutPage(pageState);
        return;  // the uninstall layout has no page table
    }
    // Page 0 folds the panel in, which moves the window: done after the lock.
    if (pageState == PAGE_WELCOME) ShowOptionsPanel(false);
    std::lock_guard<std::recursive_mutex> guard(m_uiLock);
    auto show = [](CommonCtrl* control, bool visible) {
        if (control != nullptr) control->SetVisible(visible);
    };
    switch (pageState) {
        // Welcome restores the install text and shows the title controls, logo, ring and options
        // toggle.
        case PAGE_WELCOME:
            show(m_closeButton, true);
            show(m_minimizeButton, true);
            show(m_versionLabel, true);
            if (m_installButton != nullptr) {
                m_installButton->SetText(GetLangText(0));
                m_installButton->SetVisible(true);
            }
            show(m_logoPicture, true);
            show(m_finishLogoPicture, false);
            show(m_ringPicture, true);
            show(m_optionsToggle, true);
            break;
        case PAGE_BUSY:
            // Close stays on the busy page only until the download has ended.
            show(m_closeButton, !m_run->Flags().downloadEnded);
            show(m_minimizeButton, false);
            show(m_versionLabel, false);
            show(m_installButton, false);
            show(m_logoPicture, false);
            show(m_finishLogoPicture, false);
            show(m_ringPicture, false);
            show(m_countdownLabel, false);
            break;
        // The finished page swaps in the finished images and shows the finish logo in place of the
        // logo and ring.
        case PAGE_FINISHED:
            if (m_closeButton != nullptr) {
                m_closeButton->SetStateImages(m_closeFinishedImages[0], m_closeFinishedImages[1],
                                              m_closeFinishedImages[2], nullptr);
                m_closeButton->SetVisible(true);
            }
            if (m_minimizeButton != nullptr) {
                m_minimizeButton->SetStateImages(m_minimizeFinishedImages[0], m_minimizeFinishedImages[1],
                                                 m_minimizeFinishedImages[2], nullptr);
                m_minimizeButton->SetVisible(true);
            }
            ApplyFinishButton();
            show(m_logoPicture, false);
            show(m_finishLogoPicture, true);
            show(m_ringPicture, false);
            break;
        // The failed page puts text 14 on the install button. Minimize, the version label and the
        // toggle keep whatever state they had.
        case PAGE_FAILED:
            show(m_closeButton, true);
            if (m_installButton != nullptr) {
                m_installButton->SetText(GetLangText(14));
                m_installButton->SetVisible(true);
            }
            show(m_logoPicture, true);
            show(m_finishLogoPicture, false);
            show(m_ringPicture, true);
            break;
        default: break;  // pages 4 to 7 belong to the large layout
    }
}

// The uninstall and large layouts add their controls through the same templates.
template StaticCtrl* SetupDlg::AddControl<StaticCtrl>(std::unique_ptr<StaticCtrl>, bool);
template CheckButtonCtrl* SetupDlg::AddControl<CheckButtonCtrl>(std::unique_ptr<CheckButtonCtrl>, bool);
template ButtonCtrlEx* SetupDlg::AddControl<ButtonCtrlEx>(std::unique_ptr<ButtonCtrlEx>, bool);
template ProcessCtrl* SetupDlg::AddControl<ProcessCtrl>(std::unique_ptr<ProcessCtrl>, bool);
template ButtonColorWithTitleCtrl* SetupDlg::AddControl<ButtonColorWithTitleCtrl>(
    std::unique_ptr<ButtonColorWithTitleCtrl>, bool);
// OwnControl is instantiated for the four control types that other files own without the lists.
template CheckButtonCtrlEx* SetupDlg::OwnControl<CheckButtonCtrlEx>(std::unique_ptr<CheckButtonCtrlEx>);
template StaticCtrl* SetupDlg::OwnControl<StaticCtrl>(std::unique_ptr<StaticCtrl>);
template ButtonCtrlEx* SetupDlg::OwnControl<ButtonCtrlEx>(std::unique_ptr<ButtonCtrlEx>);
template HyLinkCtrlEx* SetupDlg::OwnControl<HyLinkCtrlEx>(std::unique_ptr<HyLinkCtrlEx>);
