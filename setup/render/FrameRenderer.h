// The frame renderer of the busy page: the render loop and its composers
// (start, static, ripple and finish frames), the download ring that the
// download painter composes into a frame of its own, the pictures they draw
// and the geometry of the ring. The main dialog owns one; it runs on the
// dialog's render thread and hands its frames over through a FrameExchange.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/base/Win32Types.h"
#include "platform/windowing/WindowTypes.h"
#include "setup/run/PageStates.h"
#include "setup/render/FrameExchange.h"
#include "setup/render/FrameTypes.h"
#include "ui/BMData.h"

// What the renderer reads of its owner; the owner's values outlive the renderer.
// The renderer writes none of them.
struct RendererInputs {
    const std::atomic<int>* installProgress = nullptr;  // the reveal circle follows it
    // The start and static frames set the install progress back to 0 through
    // the owner's door for it.
    std::function<void()> resetProgress;
    const std::atomic<int>* pageState = nullptr;  // the failed page ends the loop
    const std::atomic<bool>* stop = nullptr;      // the owner is closing
    // The busy page's controls, asked for by the start and static frames
    // (the owner applies them only while the page is still the busy one).
    std::function<void()> busyFrame;
};

// The renderer's pictures (the resource ids in the comments).
struct RendererArt {
    BMData emptyRing;    // 190
    BMData overlay;      // 132
    BMData finish;       // 133
    BMData fullRing;     // 183
    BMData failed;       // 182
    BMData unused;       // 184, loaded and not drawn
    BMData installBack;  // 185
    BMData background;   // 191
};

class FrameRenderer {
public:
    static constexpr int kWidth = 622;  // frames are kWidth × kHeight design pixels
    static constexpr int kHeight = 405;

    explicit FrameRenderer(RendererInputs inputs);
    FrameRenderer(const FrameRenderer&) = delete;
    FrameRenderer& operator=(const FrameRenderer&) = delete;

    // The geometry, the welcome page's pictures and the blank output frames.
    void Init();
    // The busy, finished and failed pages' pictures, loaded once.
    void LoadPageBitmaps();

    // --- The loop (render thread) ---
    // A new loop generation: an older loop ends at its next check.
    int NextLoop();
    // Composes frames until the owner stops, the page fails or a newer loop begins.
    void RenderLoop();
    // The loop of `generation` is still wanted.
    bool Current(int generation) const;
    void ComposeStartFrame();
    void ComposeStaticFrame();
    void ComposeRippleFrame();
    void ComposeFinishFrame();
    // The animation mode (SetupAnimationMode), the renderer's own: the
    // painters read it, and it changes only here, under the phase lock, so a
    // start frame that is about to reset the install progress sees the
    // change first.
    int AnimationMode() const { return m_animationMode.load(); }
    void SetAnimationMode(int mode);

    // The download ring at `percent` into `frame` (kWidth × kHeight pixels).
    void ComposeProgressRing(std::uint32_t* frame, int percent);

    // --- Geometry (design pixels) ---
    POINT Centre() const { return POINT{m_centreX, m_centreY}; }
    POINT RingOrigin() const { return POINT{m_ringX, m_ringY}; }
    int OuterRadius() const { return m_outerRadius; }
    int InnerRadius() const { return m_innerRadius; }
    // The reveal target at an install progress: (outer − 15) × p / 1000 + 15.
    int RevealTarget(int installProgress) const;
    // The reveal circle's radius in the last frame (grows towards the target).
    int RevealRadius() const { return m_revealRadius.load(); }

    const RendererArt& Art() const { return m_art; }
    FrameExchange& Frames() { return m_frames; }

private:
    const RendererInputs m_in;
    // Orders a mode change against the start frame's "still the ring? then
    // reset the progress" step; without it a late start frame could drop
    // the package's first progress value.
    std::mutex m_phaseLock;
    std::atomic<int> m_animationMode{ANIMATION_RING};
    std::once_flag m_pageBitmapsOnce;
    RendererArt m_art;
    int m_centreX = 0, m_centreY = 0;
    int m_outerRadius = 0, m_innerRadius = 0;
    int m_ringX = 0, m_ringY = 0;
    std::atomic<int> m_revealRadius{0};
    std::atomic<int> m_generation{0};        // a loop of an older generation ends
    std::mutex m_frameLock;                  // the work frame and the ripple state
    std::vector<std::uint32_t> m_workFrame;  // the render thread's frame
    FrameExchange m_frames;                  // the composed frames on their way to the painter
    std::vector<double> m_distance;
    std::vector<std::uint32_t> m_greyTable;  // whole distance to grey, 1,024 entries
    std::vector<std::uint32_t> m_revealImage;
    std::vector<RippleRing> m_ripples;
};
