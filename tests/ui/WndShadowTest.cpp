// The shadow window following a real (simulated) top-level window.
#include <gtest/gtest.h>

#include "platform/kernel/DynamicLibraries.h"
#include "platform/windowing/Screen.h"
#include "platform/Win32.h"
#include "tests/support/MachineFixture.h"
#include "ui/WndShadow.h"

namespace {

// Counts every message that reaches the parent's own procedure, so a test can show that messages
// still get through a subclassing shadow.
int g_parentMessages = 0;
LRESULT CountingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    ++g_parentMessages;
    return DefWindowProcW(window, message, wParam, lParam);
}

// Reports g_compositionOn as the composition state and always succeeds, so a test can switch
// composition on and off between messages.
BOOL g_compositionOn = FALSE;
HRESULT FakeComposition(BOOL* enabled) {
    *enabled = g_compositionOn;
    return S_OK;
}

class WndShadowTest : public testsupport::MachineTest {
protected:
    void SetUp() override {
        // Initialize succeeds only once per process, so the shared state is reset before each
        // test; layered windows are turned back on because one test turns them off.
        CWndShadow::ResetForTests();
        platform::SetLayeredWindowsMissing(false);
        // A window class can be registered only once per process, so registration runs once in a
        // static and every later SetUp only checks the result.
        static bool registered = [] {
            WNDCLASSEXW windowClass{};
            windowClass.cbSize = sizeof(windowClass);
            windowClass.lpfnWndProc = CountingProc;
            windowClass.lpszClassName = L"ShadowTestParent";
            return RegisterClassExW(&windowClass) != 0;
        }();
        ASSERT_TRUE(registered);
        // The parent sits at 200,150 and is 100x80, so a shadow reaching 30 pixels out on each
        // side is expected at 170,120 with size 160x140.
        parent = CreateWindowExW(0, L"ShadowTestParent", L"", WS_POPUP | WS_VISIBLE, 200, 150, 100, 80, nullptr,
                                 nullptr, nullptr, nullptr);
        ASSERT_NE(parent, nullptr);
        // Reset after creation so that only the messages sent by the test itself are counted.
        g_parentMessages = 0;
    }
    void TearDown() override {
        // One test destroys the parent itself, so the handle is destroyed only while it is still a
        // window.
        if (IsWindow(parent)) DestroyWindow(parent);
        CWndShadow::ResetForTests();
        platform::SetLayeredWindowsMissing(false);
    }

    static RECT WindowRect(HWND window) {
        RECT rect{};
        GetWindowRect(window, &rect);
        return rect;
    }
    static void ExpectRect(HWND window, int left, int top, int width, int height) {
        RECT rect = WindowRect(window);
        EXPECT_EQ(rect.left, left);
        EXPECT_EQ(rect.top, top);
        EXPECT_EQ(rect.right - rect.left, width);
        EXPECT_EQ(rect.bottom - rect.top, height);
    }

    HWND parent = nullptr;
};

TEST_F(WndShadowTest, ShadowSurroundsTheWindowWithATransparentHole) {
    ASSERT_TRUE(CWndShadow::Initialize(nullptr));
    EXPECT_FALSE(CWndShadow::Initialize(nullptr));  // once per process
    CWndShadow shadow;
    shadow.Create(parent);
    HWND window = shadow.GetShadowWindow();
    ASSERT_TRUE(IsWindow(window));
    EXPECT_EQ(GetWindow(window, GW_OWNER), parent);
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_EQ(shadow.GetStatus(),
              CWndShadow::kStatusEnabled | CWndShadow::kStatusVisible | CWndShadow::kStatusParentVisible);
    // 200-30=170 and 150-30=120, and the size is 100+60 by 80+60.
    ExpectRect(window, 170, 120, 160, 140);
    EXPECT_GE(platform::LayeredWindowUpdates(window), 1u);

    platform::Image image = platform::CaptureWindow(window);
    ASSERT_EQ(image.width, 160);
    ASSERT_EQ(image.height, 140);
    // The parent's own area lies 30 pixels in from each edge of the capture, from 30 to 130 across
    // and 30 to 110 down, and all of it must show the desktop through the shadow.
    for (int y = 30; y < 110; ++y)
        for (int x = 30; x < 130; ++x) ASSERT_EQ(image.At(x, y), platform::kDesktopPixel) << x << "," << y;
    EXPECT_NE(image.At(29, 70), platform::kDesktopPixel);  // just beside the window: shadow
    // The shadow beside the window is darker than the desktop, judged by the low byte of the
    // pixel.
    EXPECT_LT(image.At(29, 70) & 0xFF, platform::kDesktopPixel & 0xFF);
    EXPECT_EQ(image.At(0, 0), platform::kDesktopPixel);  // the corner fades out
}

TEST_F(WndShadowTest, MaximiseHidesRestoreShowsMoveOnlyRepositions) {
    ASSERT_TRUE(CWndShadow::Initialize(nullptr));
    CWndShadow shadow;
    shadow.Create(parent);
    HWND window = shadow.GetShadowWindow();
    unsigned renders = platform::LayeredWindowUpdates(window);

    // A move keeps the shadow's size, so the shadow follows to 300-30,200-30 without drawing its
    // image again.
    MoveWindow(parent, 300, 200, 100, 80, FALSE);
    ExpectRect(window, 270, 170, 160, 140);
    EXPECT_EQ(platform::LayeredWindowUpdates(window), renders);  // no re-render on a move
    // The end of a move or size loop renders the shadow image once.
    SendMessageW(parent, WM_EXITSIZEMOVE, 0, 0);
    EXPECT_EQ(platform::LayeredWindowUpdates(window), renders + 1);

    // A maximised window hides the shadow; restoring shows it again at the rectangle it had
    // before.
    ShowWindow(parent, SW_MAXIMIZE);
    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_FALSE(shadow.GetStatus() & CWndShadow::kStatusVisible);
    ShowWindow(parent, SW_RESTORE);
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_TRUE(shadow.GetStatus() & CWndShadow::kStatusVisible);
    ExpectRect(window, 270, 170, 160, 140);
}

TEST_F(WndShadowTest, HidingAndShowingTheWindowHidesAndShowsTheShadow) {
    ASSERT_TRUE(CWndShadow::Initialize(nullptr));
    CWndShadow shadow;
    shadow.Create(parent);
    HWND window = shadow.GetShadowWindow();
    // Two rounds show that hiding and showing can repeat without losing the shadow's state.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ShowWindow(parent, SW_HIDE);
        EXPECT_FALSE(IsWindowVisible(window));
        EXPECT_FALSE(shadow.GetStatus() & CWndShadow::kStatusParentVisible);
        ShowWindow(parent, SW_SHOW);
        EXPECT_TRUE(IsWindowVisible(window));
        EXPECT_EQ(shadow.GetStatus(),
                  CWndShadow::kStatusEnabled | CWndShadow::kStatusVisible | CWndShadow::kStatusParentVisible);
        ExpectRect(window, 170, 120, 160, 140);
    }
}

TEST_F(WndShadowTest, GrowingRendersAtTheNextPaintShrinkingAtOnce) {
    ASSERT_TRUE(CWndShadow::Initialize(nullptr));
    CWndShadow shadow;
    shadow.Create(parent);
    HWND window = shadow.GetShadowWindow();
    // The first WM_SIZE records the size the shadow works from.
    MoveWindow(parent, 200, 150, 100, 80, FALSE);
    SendMessageW(parent, WM_SIZE, SIZE_RESTORED, MAKELPARAM(100, 80));
    unsigned renders = platform::LayeredWindowUpdates(window);

    // Growing to 120x90 does not render yet; the render waits for the parent's next paint.
    MoveWindow(parent, 200, 150, 120, 90, FALSE);
    EXPECT_EQ(platform::LayeredWindowUpdates(window), renders);
    SendMessageW(parent, WM_PAINT, 0, 0);
    EXPECT_EQ(platform::LayeredWindowUpdates(window), renders + 1);
    // The new size plus 60 in each direction gives 180x150.
    ExpectRect(window, 170, 120, 180, 150);
    SendMessageW(parent, WM_PAINT, 0, 0);
    EXPECT_EQ(platform::LayeredWindowUpdates(window), renders + 1);  // nothing pending any more

    // Shrinking to 90x70 renders at once, giving a shadow of 150x130.
    MoveWindow(parent, 200, 150, 90, 70, FALSE);
    EXPECT_EQ(platform::LayeredWindowUpdates(window), renders + 2);
    ExpectRect(window, 170, 120, 150, 130);
}

TEST_F(WndShadowTest, SecondShadowOnTheSameWindowIsRefused) {
    ASSERT_TRUE(CWndShadow::Initialize(nullptr));
    CWndShadow first;
    first.Create(parent);
    // The first shadow has replaced the parent's procedure; the refused second one must leave that
    // replacement in place.
    LONG_PTR subclassed = GetWindowLongPtrW(parent, GWLP_WNDPROC);
    CWndShadow second;
    second.Create(parent);
    EXPECT_FALSE(second.IsAttached());
    EXPECT_EQ(GetWindowLongPtrW(parent, GWLP_WNDPROC), subclassed);
    // The window still answers: no procedure calls itself.
    g_parentMessages = 0;
    // The move must reach the parent's own procedure and also move the first shadow, to
    // 210-30,160-30.
    MoveWindow(parent, 210, 160, 100, 80, FALSE);
    EXPECT_GT(g_parentMessages, 0);
    ExpectRect(first.GetShadowWindow(), 180, 130, 160, 140);
    // A second Create on the same object does nothing either.
    HWND window = first.GetShadowWindow();
    first.Create(parent);
    EXPECT_EQ(first.GetShadowWindow(), window);
}

TEST_F(WndShadowTest, WithoutLayeredWindowsNoShadowIsMade) {
    // With layered windows gone, Initialize fails and Create leaves the parent's procedure alone
    // and makes no shadow window.
    platform::SetLayeredWindowsMissing(true);
    EXPECT_FALSE(CWndShadow::Initialize(nullptr));
    LONG_PTR procedure = GetWindowLongPtrW(parent, GWLP_WNDPROC);
    CWndShadow shadow;
    shadow.Create(parent);
    EXPECT_FALSE(shadow.IsAttached());
    EXPECT_EQ(GetWindowLongPtrW(parent, GWLP_WNDPROC), procedure);
    EXPECT_FALSE(IsWindow(shadow.GetShadowWindow()));
    MoveWindow(parent, 210, 160, 120, 90, FALSE);  // the window works without one
    ExpectRect(parent, 210, 160, 120, 90);
}

TEST_F(WndShadowTest, DestroyingEitherSideDetachesCleanly) {
    ASSERT_TRUE(CWndShadow::Initialize(nullptr));
    HWND window;
    {
        CWndShadow shadow;
        shadow.Create(parent);
        window = shadow.GetShadowWindow();
    }
    // The object went first: the window has its own procedure back.
    EXPECT_EQ(GetWindowLongPtrW(parent, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&CountingProc));
    // Leaving the scope ended the shadow object, which destroyed its window.
    EXPECT_FALSE(IsWindow(window));

    CWndShadow shadow;
    shadow.Create(parent);
    window = shadow.GetShadowWindow();
    ASSERT_TRUE(IsWindow(window));
    // The shadow window is owned by the parent, so destroying the parent takes it along and
    // detaches the shadow object.
    DestroyWindow(parent);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_FALSE(shadow.IsAttached());
    // A later window with a reused handle value would not find a stale entry.
    CWndShadow again;
    again.Create(parent);
    // Create on the handle of the destroyed window makes no shadow.
    EXPECT_FALSE(again.IsAttached());
}

TEST_F(WndShadowTest, CompositionTurnsTheSizeHandlingOff) {
    // The composition check is looked up in dwmapi.dll, so registering FakeComposition under that
    // export lets g_compositionOn decide the answer.
    platform::RegisterLibraryExport(L"dwmapi.dll", "DwmIsCompositionEnabled",
                                    reinterpret_cast<FARPROC>(&FakeComposition));
    ASSERT_TRUE(CWndShadow::Initialize(nullptr));
    CWndShadow shadow;
    shadow.Create(parent);
    HWND window = shadow.GetShadowWindow();

    g_compositionOn = TRUE;
    SendMessageW(parent, WM_DWMCOMPOSITIONCHANGED, 0, 0);
    EXPECT_TRUE(shadow.GetStatus() & CWndShadow::kStatusComposition);
    unsigned renders = platform::LayeredWindowUpdates(window);
    // While composition is on, even a shrink, which would otherwise render at once, does not
    // render.
    MoveWindow(parent, 200, 150, 90, 70, FALSE);  // shrinking would render at once
    EXPECT_EQ(platform::LayeredWindowUpdates(window), renders);

    g_compositionOn = FALSE;
    SendMessageW(parent, WM_DWMCOMPOSITIONCHANGED, 0, 0);
    EXPECT_FALSE(shadow.GetStatus() & CWndShadow::kStatusComposition);
    // Turning composition off brings the shadow up to date with the 90x70 window, giving 150x130
    // at 170,120.
    ExpectRect(window, 170, 120, 150, 130);
    // The real export is registered again so that later tests in the process get the real
    // composition check.
    platform::RegisterLibraryExport(L"dwmapi.dll", "DwmIsCompositionEnabled",
                                    reinterpret_cast<FARPROC>(&DwmIsCompositionEnabled));
}

}  // namespace
