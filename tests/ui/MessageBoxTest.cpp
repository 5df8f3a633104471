// The skinned message boxes driven the way a person uses them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "platform/windowing/TestDriver.h"
#include "platform/drawing/Text.h"
#include "platform/Win32.h"
#include "tests/support/MachineFixture.h"
#include "tests/ui/SkinBitmaps.h"
#include "ui/CommonDlg.h"
#include "ui/RepaintThread.h"
#include "ui/SkinMessageBox.h"
#include "ui/UninstallMessageBox.h"
#include "ui/lang/Language.h"

namespace {

using platform::DialogDriver;

// A 0x00RRGGBB pixel as the COLORREF the driver reports.
COLORREF Colorref(std::uint32_t pixel) { return RGB((pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF); }

// Waits until a box has been painted (its band shows).
bool WaitBoxPainted(const DialogDriver& driver) {
    // Up to 200 tries 10 ms apart, about 2 s; the pixel at (5, 20) lies in the title band, whose
    // colour RGB(74, 71, 181) the band test below checks.
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (driver.Pixel(5, 20) == RGB(74, 71, 181)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Every test starts with the test skin bitmaps registered and the language reset to 0x0409, US
// English; TearDown also expects every repaint thread started by a box to have ended.
class MessageBoxTest : public testsupport::MachineTest {
protected:
    void SetUp() override {
        skintest::RegisterSkinBitmaps();
        ResetLanguageForTests();
        InitLanguage(nullptr, 0x0409);
    }
    void TearDown() override {
        ResetLanguageForTests();
        EXPECT_EQ(RepaintThread::LiveThreads(), 0);
    }

    static bool WaitPainted(const DialogDriver& driver) { return WaitBoxPainted(driver); }
};

// A way of answering a box, applied through the box's driver; name labels the case in the
// SCOPED_TRACE output.
struct Gesture {
    const char* name;
    std::function<void(DialogDriver&)> act;
};

// Points in design pixels of the default 480 × 225 box and the 500 × 206 uninstall box.
const Gesture kOneButton{"first button", [](DialogDriver& d) { d.Click(240, 198); }};
// The two-button box puts its buttons at x 260–360 and 370–470, y 182–214, so (310, 198) and (420,
// 198) are their centres, as (240, 198) is that of the lone 190–290 button.
const Gesture kFirstOfTwo{"first button", [](DialogDriver& d) { d.Click(310, 198); }};
const Gesture kSecondOfTwo{"second button", [](DialogDriver& d) { d.Click(420, 198); }};
// (470, 10) falls in the close button, which spans x 461–478 and y 0–21 of the 480-wide box.
const Gesture kClose{"close button", [](DialogDriver& d) { d.Click(470, 10); }};
const Gesture kEscape{"Escape", [](DialogDriver& d) { d.Key(VK_ESCAPE); }};
const Gesture kEnter{"Enter", [](DialogDriver& d) { d.Key(VK_RETURN); }};
const Gesture kAltF4{"Alt+F4", [](DialogDriver& d) { d.Key(VK_F4, true); }};
// Ends the box through EndDialog with 0, with no mouse or key input at all.
const Gesture kEnded{"EndDialog", [](DialogDriver& d) { d.End(0); }};

// Each variant is opened, answered by one gesture and its return value checked. In the one-button
// box Escape, Enter, Alt+F4 and EndDialog all give one value, distinct from the close button's; in
// the two-button boxes the close button and Escape give the second button's value, and in the
// YesNo box EndDialog does too.
TEST_F(MessageBoxTest, ResultPerVariantAndGesture) {
    struct Case {
        const char* variant;
        Gesture gesture;
        int expected;
    };
    // The sized box is 600 × 260: its buttons span x 380–480 and 490–590 at y 217–249 and its
    // close button ends at 598, so the points used are inside each.
    const Case cases[] = {
        {"Show", kOneButton, 1629},
        {"Show", kClose, 1612},
        {"Show", kEscape, 1628},
        {"Show", kEnter, 1628},
        {"Show", kAltF4, 1628},
        {"Show", kEnded, 1628},
        {"YesNo", kFirstOfTwo, 1629},
        {"YesNo", kSecondOfTwo, 1630},
        {"YesNo", kClose, 1630},
        {"YesNo", kEscape, 1630},
        {"YesNo", kEnded, 1630},
        {"Sized", {"first button", [](DialogDriver& d) { d.Click(430, 233); }}, 1629},
        {"Sized", {"second button", [](DialogDriver& d) { d.Click(540, 233); }}, 1630},
        {"Sized", {"close button", [](DialogDriver& d) { d.Click(590, 10); }}, 1630},
        {"Sized", kEscape, 1630},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(std::string(tc.variant) + " / " + tc.gesture.name);
        int result = 0;
        // result is set by the lambda the driver runs, and is read only after WaitFinished has
        // returned true.
        DialogDriver driver([&] {
            if (std::string(tc.variant) == "Show") result = SkinMessageBox::Show(nullptr, L"Title", L"Message", L"OK");
            else if (std::string(tc.variant) == "YesNo")
                result = SkinMessageBox::ShowYesNo(nullptr, L"Title", L"Message", L"Yes", L"No");
            else
                result = SkinMessageBox::ShowYesNoSized(nullptr, L"Title", L"Message", L"Continue", L"Abort", 600, 260);
        });
        // An ASSERT here ends the whole test, so later cases do not run against a box that never
        // opened.
        ASSERT_NE(driver.Window(), nullptr);
        tc.gesture.act(driver);
        ASSERT_TRUE(driver.WaitFinished());
        EXPECT_EQ(result, tc.expected);
    }
}

// A box shown with a closing flag ends as its close button ends it once the
// flag is set (a two-button box: its second answer), within a few of its
// painter's turns; a flag set before the box opens ends it at once.
TEST_F(MessageBoxTest, AClosingFlagEndsTheBoxAsItsCloseButtonDoes) {
    // Show ends with the close button's value; the sized box with its second button's.
    const struct {
        const char* variant;
        bool setBefore;
        int expected;
    } cases[] = {
        {"Show", false, 1612},
        {"Sized", false, 1630},
        {"Show", true, 1612},
        {"Sized", true, 1630},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.variant) + (c.setBefore ? ", set before" : ", set while open"));
        // For the set-before cases the flag is already true when the box opens.
        std::atomic<bool> closing{c.setBefore};
        std::atomic<int> result{0};
        std::atomic<bool> returned{false};
        std::thread shower([&] {
            if (std::string(c.variant) == "Show")
                result = SkinMessageBox::Show(nullptr, L"Title", L"Message", L"OK", &closing);
            else
                result = SkinMessageBox::ShowYesNoSized(nullptr, L"Title", L"Message", L"Continue", L"Abort", 600, 260,
                                                        &closing);
            returned = true;
        });
        if (!c.setBefore) {
            // 200 ms without the flag first shows that the box does not return on its own.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            EXPECT_FALSE(returned.load()) << "an open box waits for its answer";
            closing = true;
        }
        // The clock starts once the flag is set (or the box is opened with it set); the loop waits
        // up to 3 s so a slow end is still seen, while the expectation below asks for under 1 s.
        const auto start = std::chrono::steady_clock::now();
        while (!returned && std::chrono::steady_clock::now() - start < std::chrono::seconds(3))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_TRUE(returned.load());
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        // If the box never returned, EndDialog on the foreground window is tried so that the join
        // below does not block forever.
        if (!returned) {
            // Never left hanging: the test's own end.
            HWND box = GetForegroundWindow();
            if (box != nullptr) EndDialog(box, 0);
        }
        shower.join();
        EXPECT_EQ(result.load(), c.expected);
    }
}

// A dialog whose "control" (its left 20 pixels) opens a box without an owner
// from its click, as the program's own buttons do.
class OpenerDlg : public CommonDlg {
public:
    OpenerDlg() {
        m_bFixedSize = true;
        m_nDesignWidth = 200;
        m_nDesignHeight = 100;
        m_nEndDialogMask = 3;
    }
    int OnMessage(UINT message, WPARAM, LPARAM lParam) override {
        // A press whose x is under 20 is taken: 1 is both stored and returned; any other press
        // stores and returns 0.
        if (message == WM_LBUTTONDOWN) return pressed = GET_X_LPARAM(lParam) < 20 ? 1 : 0;
        // The release opens the box only after a press this dialog took, and clears the mark first
        // so that a release arriving during the box's loop cannot open a second box.
        if (message == WM_LBUTTONUP && pressed != 0) {
            pressed = 0;
            boxResult = SkinMessageBox::Show(nullptr, L"Title", L"Opened by a click", L"OK");
            return 1;
        }
        return 0;
    }
    int pressed = 0;
    // Atomic because it is written on the dialog's thread and read by the test's.
    std::atomic<int> boxResult{-1};
};

// OpenerDlgProc is a plain function, so it reaches the test's dialog object through this pointer;
// while it is null the procedure returns 0 for every message.
std::atomic<OpenerDlg*> g_opener{nullptr};

INT_PTR OpenerDlgProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    OpenerDlg* dialog = g_opener.load();
    return dialog != nullptr ? dialog->DialogProc(hwnd, message, wParam, lParam) : 0;
}

TEST_F(MessageBoxTest, ABoxOpenedWithoutAnOwnerFromAClickTakesTheMouse) {
    OpenerDlg opener;
    g_opener = &opener;
    DialogDriver driver([] { DialogBoxParamW(nullptr, MAKEINTRESOURCEW(173), nullptr, OpenerDlgProc, 0); });
    ASSERT_NE(driver.Window(), nullptr);
    driver.MoveTo(10, 10);
    driver.Press(10, 10);
    // The press the dialog took gives it the mouse capture; the point of the test is that opening
    // the box at release takes that capture away.
    EXPECT_EQ(GetCapture(), driver.Window());
    driver.Release(10, 10);  // returns once the dialog's thread waits in the box's loop
    HWND box = driver.TopWindow();
    ASSERT_NE(box, driver.Window());
    EXPECT_EQ(GetCapture(), nullptr);
    SkinMessageBox* object = SkinMessageBox::FromWindow(box);
    ASSERT_NE(object, nullptr);
    CommonRect rect = object->FirstButtonRect();
    // A click at the centre of the box's first button, sent to the box window rather than the
    // dialog.
    driver.Click((rect.Left() + rect.Right()) / 2, (rect.Top() + rect.Bottom()) / 2, box);
    if (IsWindow(box) && IsWindowVisible(box)) PostMessageW(box, WM_KEYDOWN, VK_ESCAPE, 0);  // still open: let it go
    driver.WaitIdle();
    // If the click missed and Escape closed the box, the value differs from the first button's and
    // this check fails instead of the test hanging.
    EXPECT_EQ(opener.boxResult.load(), 1629);
    // The opener dialog itself is still open and is ended here.
    driver.End(0);
    EXPECT_TRUE(driver.WaitFinished());
    g_opener = nullptr;
}

// The uninstall box is 500 × 206: Remove spans x 270–370 and y 149–181, so (320, 165) is its
// centre, (430, 165) lies in the button beside it, (489, 10) in the close button and (27, 108) on
// the check box.
TEST_F(MessageBoxTest, UninstallBoxConfirmsOnlyWithRemove) {
    const Gesture remove{"Remove", [](DialogDriver& d) { d.Click(320, 165); }};
    const Gesture cancel{"Cancel", [](DialogDriver& d) { d.Click(430, 165); }};
    const Gesture close{"close button", [](DialogDriver& d) { d.Click(489, 10); }};
    const Gesture checkThenRemove{"check, Remove", [](DialogDriver& d) {
                                      d.Click(27, 108);
                                      d.Click(320, 165);
                                  }};
    struct Case {
        Gesture gesture;
        bool confirmed;
        bool removeConfiguration;
    };
    const Case cases[] = {
        {remove, true, false},   {checkThenRemove, true, true}, {cancel, false, false}, {close, false, false},
        {kEscape, false, false}, {kEnter, false, false},        {kAltF4, false, false}, {kEnded, false, false},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.gesture.name);
        // Both outputs start at the opposite of the expected value, so a box that never writes
        // them fails the check.
        bool confirmed = !tc.confirmed;
        bool removeConfiguration = !tc.removeConfiguration;
        DialogDriver driver([&] { confirmed = UninstallMessageBox::Show(nullptr, &removeConfiguration); });
        ASSERT_NE(driver.Window(), nullptr);
        tc.gesture.act(driver);
        ASSERT_TRUE(driver.WaitFinished());
        EXPECT_EQ(confirmed, tc.confirmed);
        EXPECT_EQ(removeConfiguration, tc.removeConfiguration);
    }
}

TEST_F(MessageBoxTest, UninstallCheckBoxTogglesAndTheBoxStaysOpen) {
    bool confirmed = false;
    bool removeConfiguration = false;
    DialogDriver driver([&] { confirmed = UninstallMessageBox::Show(nullptr, &removeConfiguration); });
    UninstallMessageBox* box = UninstallMessageBox::FromWindow(driver.Window());
    ASSERT_NE(box, nullptr);
    // Two clicks on the check box turn the option on and off again without ending the box.
    driver.Click(27, 108);
    EXPECT_TRUE(box->GetRemoveConfiguration());
    driver.Click(27, 108);
    EXPECT_FALSE(box->GetRemoveConfiguration());
    EXPECT_TRUE(IsWindowVisible(driver.Window()));
    // WaitFinished(100) stays false: the box is still open after the toggles.
    EXPECT_FALSE(driver.WaitFinished(100));
    driver.Click(320, 165);
    ASSERT_TRUE(driver.WaitFinished());
    EXPECT_TRUE(confirmed);
    // After two toggles the option is off, and Remove still confirms.
    EXPECT_FALSE(removeConfiguration);
}

TEST_F(MessageBoxTest, ButtonsAndIconsSitWhereTheLayoutPutsThem) {
    struct Case {
        const char* variant;
        RECT first;
        RECT second;  // {0,0,0,0}: hidden
        RECT icon;
        RECT message;
    };
    const Case cases[] = {
        {"Show", {190, 182, 290, 214}, {0, 0, 0, 0}, {20, 97, 50, 127}, {60, 36, 470, 171}},
        {"YesNo", {260, 182, 360, 214}, {370, 182, 470, 214}, {20, 97, 50, 127}, {60, 36, 470, 171}},
        {"Sized", {380, 217, 480, 249}, {490, 217, 590, 249}, {20, 96, 72, 148}, {104, 30, 585, 206}},
    };
    auto same = [](const CommonRect& rect, const RECT& expected) {
        return rect.Left() == expected.left && rect.Top() == expected.top && rect.Right() == expected.right &&
               rect.Bottom() == expected.bottom;
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.variant);
        std::string variant = tc.variant;
        DialogDriver driver([&] {
            if (variant == "Show") SkinMessageBox::Show(nullptr, L"Title", L"Message", L"OK");
            else if (variant == "YesNo") SkinMessageBox::ShowYesNo(nullptr, L"Title", L"Message", L"Yes", L"No");
            else SkinMessageBox::ShowYesNoSized(nullptr, L"Title", L"Message", L"Yes", L"No", 600, 260);
        });
        SkinMessageBox* box = SkinMessageBox::FromWindow(driver.Window());
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(same(box->FirstButtonRect(), tc.first));
        // A zero right edge marks the hidden second button of the one-button box.
        if (tc.second.right == 0) {
            EXPECT_FALSE(box->SecondButtonVisible());
        } else {
            EXPECT_TRUE(box->SecondButtonVisible());
            EXPECT_TRUE(same(box->SecondButtonRect(), tc.second));
        }
        EXPECT_TRUE(same(box->IconRect(), tc.icon));
        EXPECT_TRUE(same(box->MessageRect(), tc.message));
        ASSERT_TRUE(WaitPainted(driver));
        // The first button's image is drawn inside its rectangle, not beside it.
        EXPECT_EQ(driver.Pixel(tc.first.left + 2, tc.first.top + 2), Colorref(skintest::kButtonPixel));
        // Two pixels left of the button, outside it, the button colour must not show.
        EXPECT_NE(driver.Pixel(tc.first.left - 2, tc.first.top + 2), Colorref(skintest::kButtonPixel));
        driver.End(0);
    }
}

TEST_F(MessageBoxTest, BandsArePaintedAndHover) {
    DialogDriver driver([] { SkinMessageBox::Show(nullptr, L"Title", L"Message", L"OK"); });
    ASSERT_TRUE(WaitPainted(driver));
    EXPECT_EQ(driver.Pixel(5, 20), RGB(74, 71, 181));  // title band
    EXPECT_EQ(driver.Pixel(5, 35), RGB(74, 71, 181));
    EXPECT_EQ(driver.Pixel(5, 36), RGB(255, 255, 255));  // body
    EXPECT_EQ(driver.Pixel(5, 170), RGB(255, 255, 255));
    EXPECT_EQ(driver.Pixel(5, 171), RGB(247, 251, 253));  // footer band, bottom 54 pixels
    EXPECT_EQ(driver.Pixel(5, 224), RGB(247, 251, 253));
    // The pointer goes to the lone button's centre; the hover look is polled for up to about 1 s,
    // since it does not show at once.
    driver.MoveTo(240, 198);
    bool hovered = false;
    for (int attempt = 0; attempt < 100 && !hovered; ++attempt) {
        hovered = driver.Pixel(195, 185) == Colorref(skintest::kButtonHoverPixel);
        if (!hovered) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(hovered);
    driver.End(0);

    // The uninstall box is painted with its own body colour, RGB(242, 243, 245), below the same
    // title band.
    DialogDriver uninstall([] { UninstallMessageBox::Show(nullptr, nullptr); });
    ASSERT_TRUE(WaitPainted(uninstall));
    EXPECT_EQ(uninstall.Pixel(5, 35), RGB(74, 71, 181));
    EXPECT_EQ(uninstall.Pixel(5, 36), RGB(242, 243, 245));
    EXPECT_EQ(uninstall.Pixel(5, 205), RGB(242, 243, 245));
    // Without images 302-305 the buttons take the message box's button images.
    EXPECT_EQ(uninstall.Pixel(275, 152), Colorref(skintest::kButtonPixel));
    uninstall.End(0);

    // Registered again with true, the bitmaps give the uninstall box its own button image,
    // kUninstallButtonPixel.
    skintest::RegisterSkinBitmaps(true);
    DialogDriver own([] { UninstallMessageBox::Show(nullptr, nullptr); });
    ASSERT_TRUE(WaitPainted(own));
    EXPECT_EQ(own.Pixel(275, 152), Colorref(skintest::kUninstallButtonPixel));
    own.End(0);
}

// Every box in design pixels: its size, its first button (the Remove button
// of the uninstall box) and the colour below its footer.
struct BoxVariant {
    const char* name;
    int width, height;
    RECT first;
    // close: the close button, 17 pixels wide and ending 2 pixels short of the right edge in every
    // variant.
    RECT close;
    COLORREF footer;
    std::function<void()> open;
};

const BoxVariant kVariants[] = {
    {"show",
     480,
     225,
     {190, 182, 290, 214},
     {461, 0, 478, 21},
     RGB(247, 251, 253),
     [] { SkinMessageBox::Show(nullptr, L"Title", L"The download failed. Please try again.", L"OK"); }},
    {"yesno",
     480,
     225,
     {260, 182, 360, 214},
     {461, 0, 478, 21},
     RGB(247, 251, 253),
     [] { SkinMessageBox::ShowYesNo(nullptr, L"Title", GetLangText(10), GetLangText(19), GetLangText(20)); }},
    {"sized",
     600,
     260,
     {380, 217, 480, 249},
     {581, 0, 598, 21},
     RGB(247, 251, 253),
     [] {
         SkinMessageBox::ShowYesNoSized(nullptr, L"Title", std::wstring(GetLangText(89)) + GetLangText(90),
                                        GetLangText(58), GetLangText(22), 600, 260);
     }},
    {"uninstall",
     500,
     206,
     {270, 149, 370, 181},
     {481, 0, 498, 21},
     RGB(242, 243, 245),
     [] { UninstallMessageBox::Show(nullptr, nullptr); }},
};

// Scales each edge on its own with ScaleForDpi, as the box is expected to.
RECT Scale(const RECT& r, int dpi) {
    return RECT{ScaleForDpi(r.left, dpi), ScaleForDpi(r.top, dpi), ScaleForDpi(r.right, dpi),
                ScaleForDpi(r.bottom, dpi)};
}

// The brightest of the least channels in a rectangle: white ink shows as ~255.
int Whitest(const platform::Image& image, const RECT& r) {
    // The least channel is high only where all three are: white gives 255, the band colour RGB(74,
    // 71, 181) only 71, so a high result needs light ink.
    int best = 0;
    // Rows and columns are clamped to the image, so a rectangle past its edge reads nothing
    // outside it.
    for (int y = std::max<LONG>(r.top, 0); y < std::min<LONG>(r.bottom, image.height); ++y)
        for (int x = std::max<LONG>(r.left, 0); x < std::min<LONG>(r.right, image.width); ++x) {
            std::uint32_t p = image.At(x, y);
            best = std::max(best, static_cast<int>(std::min({(p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF})));
        }
    return best;
}

// Above 96 DPI the whole box scales: the window, the layout, the bitmaps'
// places and sizes, and the painted area, so the footer reaches the corner,
// the close button sits at the right edge and clicks land on the buttons.
TEST_F(MessageBoxTest, EveryBoxScalesWithTheDpi) {
    // 96 is the unscaled case; 120 and 144 are 1.25 and 1.5 times.
    for (int dpi : {96, 120, 144}) {
        for (const BoxVariant& variant : kVariants) {
            SCOPED_TRACE(std::string(variant.name) + " at " + std::to_string(dpi));
            // The profile's DPI is set before each box opens.
            machine.profile().dpi = dpi;
            DialogDriver driver(variant.open);
            ASSERT_NE(driver.Window(), nullptr);
            RECT window{};
            GetWindowRect(driver.Window(), &window);
            // The window itself measures the scaled design size, 480 wide becoming 720 at 144 DPI
            // for the plain box.
            EXPECT_EQ(window.right - window.left, ScaleForDpi(variant.width, dpi));
            EXPECT_EQ(window.bottom - window.top, ScaleForDpi(variant.height, dpi));
            ASSERT_TRUE(WaitPainted(driver));
            RECT first = Scale(variant.first, dpi), close = Scale(variant.close, dpi);
            const std::uint32_t button = skintest::kButtonPixel;
            // The button image covers its whole scaled rectangle.
            EXPECT_EQ(driver.Pixel(first.left + 1, first.top + 1), Colorref(button));
            EXPECT_EQ(driver.Pixel(first.right - 2, first.bottom - 2), Colorref(button));
            // Two pixels in from the bottom-right corner the footer colour must show, so the
            // painted area covers the whole scaled window; the title band likewise reaches the
            // right edge at design height 30.
            EXPECT_EQ(driver.Pixel(ScaleForDpi(variant.width, dpi) - 2, ScaleForDpi(variant.height, dpi) - 2),
                      variant.footer);
            EXPECT_EQ(driver.Pixel(ScaleForDpi(variant.width, dpi) - 2, ScaleForDpi(30, dpi)), RGB(74, 71, 181));
            platform::Image image = driver.Capture();
            // Above 150 the least channel means light ink, the close cross, inside the close
            // rectangle.
            EXPECT_GT(Whitest(image, close), 150) << "no cross in the close button";
            ASSERT_TRUE(
                driver.SavePng(std::string("message-box-") + variant.name + "-" + std::to_string(dpi) + ".png"));
            // The hovered close image reaches the button's last column too
            // (17 design pixels span 26 at 144 DPI where 17 × 1.5 is 25.5).
            driver.MoveTo((close.left + close.right) / 2, (close.top + close.bottom) / 2);
            bool hovered = false;
            for (int attempt = 0; attempt < 100 && !hovered; ++attempt) {
                // The hover colour is read in the close button's last column, where a close image
                // scaled short of the rectangle would leave a gap.
                hovered = driver.Pixel(close.right - 1, close.bottom - 2) == RGB(0x68, 0x65, 0xD3);
                if (!hovered) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            EXPECT_TRUE(hovered);
            // A click at the scaled centre of the first button must end the box, showing that
            // clicks land where the scaled layout puts them.
            driver.Click((first.left + first.right) / 2, (first.top + first.bottom) / 2);
            ASSERT_TRUE(driver.WaitFinished());
        }
    }
}

// At 144 DPI each edge is its design value times 1.5 with any half dropped: the first button's 217
// and 249 become 325 and 373, the message's right edge 585 becomes 877.
TEST_F(MessageBoxTest, LayoutRectanglesAreScaledDesignPixels) {
    machine.profile().dpi = 144;
    DialogDriver driver([] { SkinMessageBox::ShowYesNoSized(nullptr, L"Title", L"Message", L"Yes", L"No", 600, 260); });
    SkinMessageBox* box = SkinMessageBox::FromWindow(driver.Window());
    ASSERT_NE(box, nullptr);
    auto same = [](const CommonRect& rect, const RECT& expected) {
        return rect.Left() == expected.left && rect.Top() == expected.top && rect.Right() == expected.right &&
               rect.Bottom() == expected.bottom;
    };
    EXPECT_TRUE(same(box->FirstButtonRect(), RECT{570, 325, 720, 373}));
    EXPECT_TRUE(same(box->SecondButtonRect(), RECT{735, 325, 885, 373}));
    EXPECT_TRUE(same(box->IconRect(), RECT{30, 144, 108, 222}));
    EXPECT_TRUE(same(box->MessageRect(), RECT{156, 45, 877, 309}));
    driver.End(0);
}

// A program without the skin bitmaps still shows readable boxes: buttons
// filled in the band's colour under their white captions, a drawn close
// cross, a drawn information sign and check square, at every DPI.
class MessageBoxWithoutSkinTest : public testsupport::MachineTest {
protected:
    // Unlike MessageBoxTest, this fixture registers no skin bitmaps, so the boxes must draw
    // without them.
    void SetUp() override {
        ResetLanguageForTests();
        InitLanguage(nullptr, 0x0409);
    }
    void TearDown() override { ResetLanguageForTests(); }
};

TEST_F(MessageBoxWithoutSkinTest, DrawsAPlainLookInsteadOfTheBitmaps) {
    const COLORREF band = RGB(74, 71, 181);
    for (int dpi : {96, 144}) {
        for (const BoxVariant& variant : kVariants) {
            SCOPED_TRACE(std::string(variant.name) + " at " + std::to_string(dpi));
            machine.profile().dpi = dpi;
            DialogDriver driver(variant.open);
            ASSERT_TRUE(WaitBoxPainted(driver));
            RECT first = Scale(variant.first, dpi), close = Scale(variant.close, dpi);
            const int middle = (first.top + first.bottom) / 2;
            // Five scaled pixels inside each end, at the button's middle height, show the
            // band-colour fill rather than an image.
            EXPECT_EQ(driver.Pixel(first.left + ScaleForDpi(5, dpi), middle), band);
            EXPECT_EQ(driver.Pixel(first.right - ScaleForDpi(5, dpi), middle), band);
            platform::Image image = driver.Capture();
            // The white caption and the white cross must both reach above 240, stricter than the
            // 150 used for the bitmap cross.
            EXPECT_GT(Whitest(image, RECT{first.left, first.top, first.right, first.bottom}), 240) << "caption";
            EXPECT_GT(Whitest(image, close), 240) << "cross";
            const bool uninstall = std::string(variant.name) == "uninstall";
            if (!uninstall) {
                SkinMessageBox* box = SkinMessageBox::FromWindow(driver.Window());
                ASSERT_NE(box, nullptr);
                CommonRect icon = box->IconRect();
                const int centreX = (icon.Left() + icon.Right()) / 2, centreY = (icon.Top() + icon.Bottom()) / 2;
                // A quarter across the icon at its centre height shows band colour; a tenth of its
                // height below the centre, the white bar.
                EXPECT_EQ(driver.Pixel(icon.Left() + icon.Width() / 4, centreY), band);
                EXPECT_EQ(driver.Pixel(centreX, centreY + icon.Height() / 10), RGB(255, 255, 255));  // the bar
            } else {
                // The empty square's edge, then the ticked square after a click.
                EXPECT_EQ(driver.Pixel(ScaleForDpi(20, dpi), ScaleForDpi(108, dpi)), RGB(0x9A, 0x9A, 0x9A));
                // The click at the scaled (27, 108) toggles the check box; the tick is polled for
                // up to about 1 s.
                driver.Click(ScaleForDpi(27, dpi), ScaleForDpi(108, dpi));
                driver.MoveTo(ScaleForDpi(5, dpi), ScaleForDpi(60, dpi));  // off the box: no hover look
                bool ticked = false;
                for (int attempt = 0; attempt < 100 && !ticked; ++attempt) {
                    ticked = driver.Pixel(ScaleForDpi(22, dpi), ScaleForDpi(103, dpi)) == band;
                    if (!ticked) std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
                EXPECT_TRUE(ticked);
                // One pixel inside the square's top-left corner the ticked square must show the
                // band colour.
                EXPECT_EQ(driver.Pixel(ScaleForDpi(20, dpi) + 1, ScaleForDpi(101, dpi) + 1), band);
            }
            ASSERT_TRUE(
                driver.SavePng(std::string("message-box-plain-") + variant.name + "-" + std::to_string(dpi) + ".png"));
            driver.End(0);
        }
    }
}

// Painters on several threads at once (the repaint thread, WM_PAINT) share the
// controls' bitmaps, which can be selected into one DC at a time: no frame
// may come out without its button images.
TEST_F(MessageBoxTest, ConcurrentPaintsKeepTheButtonImages) {
    for (int variant = 0; variant < 2; ++variant) {
        SCOPED_TRACE(variant == 0 ? "message box" : "uninstall box");
        DialogDriver driver([variant] {
            if (variant == 0) SkinMessageBox::ShowYesNo(nullptr, L"Title", L"Message", L"Yes", L"No");
            else UninstallMessageBox::Show(nullptr, nullptr);
        });
        ASSERT_TRUE(WaitPainted(driver));
        // Both box classes are used through CommonDlg, whose OnPaint the painter threads call
        // directly.
        CommonDlg* box = variant == 0 ? static_cast<CommonDlg*>(SkinMessageBox::FromWindow(driver.Window()))
                                      : static_cast<CommonDlg*>(UninstallMessageBox::FromWindow(driver.Window()));
        ASSERT_NE(box, nullptr);
        // Points just inside each first button: (265, 185) in the 260–360 by 182–214 button, (275,
        // 152) in the uninstall box's 270–370 by 149–181.
        const int x = variant == 0 ? 265 : 275, y = variant == 0 ? 185 : 152;
        std::atomic<bool> stop{false};
        std::vector<std::thread> painters;
        // Three threads call OnPaint in a loop, alongside the box's own painting.
        for (int i = 0; i < 3; ++i)
            painters.emplace_back([&] {
                while (!stop) box->OnPaint();
            });
        int lost = 0;
        // 300 samples about 0.5 ms apart; any sample without the button colour counts as a lost
        // frame.
        for (int sample = 0; sample < 300; ++sample) {
            if (driver.Pixel(x, y) != Colorref(skintest::kButtonPixel)) ++lost;
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        // The flag is set before joining, since each painter loops until it sees it.
        stop = true;
        for (std::thread& painter : painters) painter.join();
        EXPECT_EQ(lost, 0);
        driver.End(0);
    }
}

TEST_F(MessageBoxTest, BoxesOnTwoThreadsAnswerForThemselves) {
    int mainResult = 0;
    int workerResult = 0;
    DialogDriver main([&] { mainResult = SkinMessageBox::ShowYesNo(nullptr, L"Main", L"Quit?", L"Yes", L"No"); });
    DialogDriver worker([&] { workerResult = SkinMessageBox::Show(nullptr, L"Worker", L"Download failed", L"OK"); });
    ASSERT_NE(main.Window(), nullptr);
    ASSERT_NE(worker.Window(), nullptr);
    EXPECT_NE(main.Window(), worker.Window());
    EXPECT_NE(SkinMessageBox::FromWindow(main.Window()), SkinMessageBox::FromWindow(worker.Window()));
    // Each open box runs its own repaint thread: two now, one after the worker's box ends, none
    // after both.
    EXPECT_EQ(RepaintThread::LiveThreads(), 2);

    // The worker's one-button box is answered at its button's centre; the main box, on its own
    // thread, must stay open.
    worker.Click(240, 198);
    ASSERT_TRUE(worker.WaitFinished());
    EXPECT_EQ(workerResult, 1629);
    EXPECT_TRUE(IsWindow(main.Window()));
    EXPECT_FALSE(main.WaitFinished(100));
    EXPECT_EQ(RepaintThread::LiveThreads(), 1);

    // (420, 198) is the two-button box's second button.
    main.Click(420, 198);
    ASSERT_TRUE(main.WaitFinished());
    EXPECT_EQ(mainResult, 1630);
    EXPECT_EQ(RepaintThread::LiveThreads(), 0);
}

TEST_F(MessageBoxTest, RepaintThreadEndsWithTheBoxHoweverItEnds) {
    // The repaint thread must end whether the box ends by a button, by Escape or by EndDialog.
    for (const Gesture& gesture : {kOneButton, kEscape, kEnded}) {
        SCOPED_TRACE(gesture.name);
        DialogDriver driver([] { SkinMessageBox::Show(nullptr, L"Title", L"Message", L"OK"); });
        SkinMessageBox* box = SkinMessageBox::FromWindow(driver.Window());
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->RepaintRunning());
        EXPECT_EQ(RepaintThread::LiveThreads(), 1);
        gesture.act(driver);
        ASSERT_TRUE(driver.WaitFinished());
        EXPECT_EQ(RepaintThread::LiveThreads(), 0);
    }
}

// Pictures of one box per language, with the system's own texts.
TEST_F(MessageBoxTest, PicturesInFourLanguages) {
    struct Case {
        LANGID language;
        const char* file;
    };
    const Case cases[] = {
        {0x0409, "message-box-en.png"},
        {0x0411, "message-box-ja.png"},
        {0x0419, "message-box-ru.png"},
        {0x0804, "message-box-zh-cn.png"},
    };
    // The face the boxes ask for must be a real CJK face, not a fallback of boxes.
    std::string face = platform::FontFileForFace(L"微软雅黑", false);
    EXPECT_NE(face.find("wqy"), std::string::npos) << face;
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.file);
        ResetLanguageForTests();
        // The language is reset and set again for each case, so the texts come from that language.
        InitLanguage(L"Tessarovinde", tc.language);
        std::wstring title = GetLangText(50);
        std::wstring message = GetLangText(10);
        DialogDriver driver(
            [&] { SkinMessageBox::ShowYesNo(nullptr, title, message, GetLangText(19), GetLangText(20)); });
        ASSERT_TRUE(WaitPainted(driver));
        ASSERT_TRUE(driver.SavePng(tc.file));
        // Glyphs are anti-aliased ink, not a few solid blocks: the message
        // area holds many shades.
        platform::Image image = driver.Capture();
        // Distinct pixel values are gathered over x 60–470, y 40–170, inside the message
        // rectangle; more than 20 are expected.
        std::set<std::uint32_t> shades;
        for (int y = 40; y < 170; ++y)
            for (int x = 60; x < 470; ++x) shades.insert(image.At(x, y));
        EXPECT_GT(shades.size(), 20u);
        driver.End(0);
    }
    // The elevation notice, the longest box text: German and Polish quote
    // with „ “ and ” in Latin widths, Japanese wraps by its own rules.
    const Case notices[] = {
        {0x0407, "message-box-elevation-de.png"},
        {0x0415, "message-box-elevation-pl.png"},
        {0x0411, "message-box-elevation-ja.png"},
    };
    for (const Case& tc : notices) {
        SCOPED_TRACE(tc.file);
        ResetLanguageForTests();
        InitLanguage(L"Tessarovinde", tc.language);
        // Texts 89, 90 and 91 are joined with one and then two line breaks into the box's message.
        std::wstring message = std::wstring(GetLangText(89)) + L"\n" + GetLangText(90) + L"\n\n" + GetLangText(91);
        DialogDriver driver([&] {
            SkinMessageBox::ShowYesNoSized(nullptr, L"Tessarovinde", message, GetLangText(58), GetLangText(22), 600,
                                           260);
        });
        ASSERT_TRUE(WaitPainted(driver));
        ASSERT_TRUE(driver.SavePng(tc.file));
        driver.End(0);
    }
    // And the uninstall confirmation, with its box ticked.
    ResetLanguageForTests();
    InitLanguage(L"Tessarovinde", 0x0409);
    DialogDriver uninstall([] { UninstallMessageBox::Show(nullptr, nullptr); });
    ASSERT_TRUE(WaitPainted(uninstall));
    // The check box is ticked and polled at (26, 107) for band colour before the picture is saved,
    // so that the picture shows the ticked state.
    uninstall.Click(27, 108);
    bool ticked = false;
    for (int attempt = 0; attempt < 100 && !ticked; ++attempt) {
        ticked = uninstall.Pixel(26, 107) == RGB(74, 71, 181);
        if (!ticked) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(ticked);
    ASSERT_TRUE(uninstall.SavePng("uninstall-box-en.png"));
    uninstall.End(0);
}

}  // namespace
