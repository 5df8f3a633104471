// The frame renderer on its own, without the program: its geometry, the
// download ring by percent, the start frame's reset of the install progress,
// and a loop that hands its frames over and ends on the failed page.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "setup/render/FrameRenderer.h"
#include "tests/setup/support/SetupTestSupport.h"
#include "tests/support/MachineFixture.h"
#include "ui/BMData.h"

namespace setuptest {
namespace {

class FrameRendererTest : public testsupport::MachineTest {
protected:
    void SetUp() override {
        RegisterStandInArt();
        renderer.Init();
    }
    std::atomic<int> progress{0};
    std::atomic<int> page{PAGE_BUSY};
    std::atomic<bool> stop{false};
    std::atomic<int> busyFrames{0};
    FrameRenderer renderer{RendererInputs{&progress, [this] { progress = 0; }, &page, &stop, [this] { ++busyFrames; }}};
};

TEST_F(FrameRendererTest, GeometryOfTheDesignFrame) {
    EXPECT_EQ(renderer.Centre().x, 311);
    EXPECT_EQ(renderer.Centre().y, 355);
    EXPECT_EQ(renderer.OuterRadius(), 471);
    EXPECT_EQ(renderer.RingOrigin().x, 156);
    EXPECT_EQ(renderer.RingOrigin().y, 24);
    EXPECT_EQ(renderer.InnerRadius(), 365);
    EXPECT_EQ(renderer.RevealTarget(0), 15);
    EXPECT_EQ(renderer.RevealTarget(500), 243);
    EXPECT_EQ(renderer.RevealTarget(1000), 471);
}

TEST_F(FrameRendererTest, TheStartFrameResetsTheProgressOnlyWhileTheRingIsShown) {
    stop = true;  // no pause between frames
    progress = 400;
    renderer.ComposeStartFrame();
    EXPECT_EQ(progress.load(), 0);
    EXPECT_EQ(busyFrames.load(), 1);  // the owner was asked for the busy page's controls
    renderer.SetAnimationMode(ANIMATION_INSTALL);
    EXPECT_EQ(renderer.AnimationMode(), ANIMATION_INSTALL);
    progress = 400;
    renderer.ComposeStartFrame();  // a late start frame: the package's progress stays
    EXPECT_EQ(progress.load(), 400);
}

TEST_F(FrameRendererTest, TheLoopHandsItsFramesOverAndEndsOnTheFailedPage) {
    renderer.SetAnimationMode(ANIMATION_FINISH);
    renderer.NextLoop();
    std::thread loop([this] { renderer.RenderLoop(); });
    std::vector<std::uint32_t> frame;
    // Bounded: the loop composes a finish frame at once.
    bool taken = false;
    for (int tries = 0; tries < 1000000 && !taken; ++tries) {
        taken = renderer.Frames().Take(frame);
        if (!taken) std::this_thread::yield();
    }
    page = PAGE_FAILED;
    renderer.Frames().Wake();
    loop.join();
    ASSERT_TRUE(taken);
    ASSERT_EQ(frame.size(), static_cast<size_t>(FrameRenderer::kWidth) * FrameRenderer::kHeight);
    EXPECT_EQ(frame[0], 0x0042237Eu);  // the finish frame's background
    EXPECT_FALSE(renderer.Current(1));
}

TEST_F(FrameRendererTest, DownloadRingByPercent) {
    const int W = FrameRenderer::kWidth;
    POINT origin = renderer.RingOrigin();
    std::vector<std::uint32_t> frame(static_cast<size_t>(W) * FrameRenderer::kHeight);
    auto at = [&](int x, int y) { return frame[static_cast<size_t>(origin.y + y) * W + origin.x + x]; };
    BMData full, empty;
    ASSERT_TRUE(full.Load(183));
    ASSERT_TRUE(empty.Load(190));
    auto pixel = [](const BMData& bitmap, int x, int y) { return ReadPixel(&bitmap.Pixels()[y * bitmap.Width() + x]); };
    // One point per quadrant where the full and the empty ring differ, found
    // along the diagonal, so the check does not depend on the art.
    auto probe = [&](int dx, int dy) {
        for (int step = 20; step < 150; ++step) {
            int x = 155 + dx * step, y = 155 + dy * step;
            if (pixel(full, x, y) != pixel(empty, x, y)) return POINT{x, y};
        }
        return POINT{-1, -1};
    };
    POINT points[4] = {probe(-1, 1), probe(-1, -1), probe(1, -1),
                       probe(1, 1)};  // lower left, upper left, upper right, lower right
    for (const POINT& p : points) ASSERT_GE(p.x, 0);
    struct Case {
        int percent;
        bool filled[4];
    } cases[] = {{0, {false, false, false, false}}, {25, {true, false, false, false}}, {50, {true, true, false, false}},
                 {75, {true, true, true, false}},   {100, {true, true, true, true}},   {130, {true, true, true, true}}};
    for (const Case& c : cases) {
        renderer.ComposeProgressRing(frame.data(), c.percent);
        for (int q = 0; q < 4; ++q) {
            const BMData& expected = c.filled[q] ? full : empty;
            EXPECT_EQ(at(points[q].x, points[q].y), pixel(expected, points[q].x, points[q].y))
                << c.percent << " quadrant " << q;
        }
    }
    // Quadrants 2 and 3 stop at the picture's last column: the column right
    // of it keeps the background at every percent.
    for (int percent = 50; percent < 100; ++percent) {
        renderer.ComposeProgressRing(frame.data(), percent);
        std::vector<std::uint32_t> background(frame.size());
        renderer.ComposeProgressRing(background.data(), 0);
        for (int y = 0; y < 311; ++y)
            ASSERT_EQ(at(311, y), background[static_cast<size_t>(origin.y + y) * W + origin.x + 311])
                << percent << " " << y;
    }
}

}  // namespace
}  // namespace setuptest
