/*
 * Gives setup tests a scripted download engine, install steps that hold the package run until the
 * test lets it go, drawn bitmaps for dialog ids that have no resource, and a fixture that runs
 * wWinMain under the dialog driver. A test gets an engine from FakeSteps::WaitForEngine and drives
 * it with Progress, Finish or FailWithWriteError, each of which calls the engine's callback only
 * after releasing the engine's lock. FakeSteps keeps every engine it creates until it is
 * destroyed. Its one mutex and condition variable serve both engine creation and the package run.
 * The fixture's SetUp resets run state and registers the bitmaps before StartProgram installs a
 * dialog maker and starts the entry point; TearDown drops the driver and the maker and then waits
 * for released downloaders.
 */
#include "tests/setup/support/SetupTestSupport.h"

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "download/IDownloader.h"
#include "platform/base/Resources.h"
#include "platform/files/FileSystem.h"
#include "ui/OwnedBoxes.h"
#include "setup/run/RunFlags.h"
#include "setup/dialog/WebsiteSmallDownloader.h"
#include "setup/program/SetupMain.h"
#include "setup/startup/SetupOptions.h"
#include "ui/SkinMessageBox.h"
#include "ui/lang/Language.h"
#include "util/StringConvert.h"
#include "tests/support/DibBytes.h"
#include "tests/setup/support/SetupDlgProbe.h"

namespace setuptest {

// The bytes and size are ignored; only the target path is kept. The target is stored before
// m_started is set, so a test that sees Started() can read Target() and get the path.
HRESULT FakeDownloader::StartFromBuffer(const char*, int, std::string targetPath) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_target = std::move(targetPath);
    }
    m_running = true;
    m_started = true;
    return S_OK;
}

HRESULT FakeDownloader::Stop() {
    m_running = false;
    return S_OK;
}

HRESULT FakeDownloader::SetEventCallback(EventCallback callback) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_callback = std::move(callback);
    return S_OK;
}

// Fills only the first item of the snapshot. Its status is failed with result 23 once
// FailWithWriteError has run, and running with 0 otherwise. The speed is a fixed 2 MiB per second.
HRESULT FakeDownloader::GetProgress(DownloadProgress* progress) {
    std::lock_guard<std::mutex> guard(m_lock);
    progress->total = m_total;
    progress->downloaded = m_done;
    DownloadItem item;
    item.status = m_writeError ? E_Status_Fail : E_Status_Runing;
    item.result = m_writeError ? 23 : 0;  // libcurl's write error
    item.speed = 2 * 1024 * 1024;
    progress->items[0] = item;
    return S_OK;
}

std::string FakeDownloader::Target() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_target;
}

// The callback is copied under the lock and called after it is released, so the callback can call
// GetProgress, which takes the same non-recursive mutex, without deadlock. done is narrowed to int
// and total travels as the pointer-sized argument: Progress(1500, 3000) calls callback(event,
// 1500, (void*)3000).
void FakeDownloader::Progress(std::int64_t done, std::int64_t total) {
    EventCallback callback;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_done = done;
        m_total = total;
        callback = m_callback;
    }
    if (callback)
        callback(DOWNLOAD_EVENT_PROGRESS, static_cast<int>(done),
                 reinterpret_cast<void*>(static_cast<intptr_t>(total)));
}

// On success, the target is created or overwritten with the two bytes "MZ". If the file cannot be
// opened, nothing is written and the event still fires. The state is set before m_running is
// cleared and before the callback runs, so a callback that reads GetState sees the final state.
void FakeDownloader::Finish(bool success) {
    EventCallback callback;
    std::string target;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        callback = m_callback;
        target = m_target;
    }
    if (success) {
        HANDLE file = CreateFileW(ToWideString(target).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            DWORD written = 0;
            WriteFile(file, "MZ", 2, &written, nullptr);
            CloseHandle(file);
        }
    }
    m_state = success ? DownloadState_Finished : DownloadState_Failed;
    m_running = false;
    if (callback) callback(success ? DOWNLOAD_EVENT_FINISHED : DOWNLOAD_EVENT_FAILED, 0, nullptr);
}

// The flag is set before Finish, so GetProgress already reports failure with result 23 when the
// failed event reaches the callback.
void FakeDownloader::FailWithWriteError() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_writeError = true;
    }
    Finish(false);
}

// Deletes every engine created, including released ones, because ReleaseDownloader leaves them in
// m_engines.
FakeSteps::~FakeSteps() {
    for (FakeDownloader* engine : m_engines) delete engine;
}

// The push happens under the lock and is followed by notify_all, which wakes a WaitForEngine
// blocked on m_changed.
IDownloader* FakeSteps::CreateDownloader() {
    auto* engine = new FakeDownloader();
    std::lock_guard<std::mutex> guard(m_lock);
    m_engines.push_back(engine);
    ++m_created;
    m_changed.notify_all();
    return engine;
}

void FakeSteps::ReleaseDownloader(IDownloader* engine) {
    // Kept until the steps go, so a test may still look at an engine it holds.
    (void)engine;
    // Only the count changes; the engine stays in m_engines and is deleted by the destructor.
    ++m_released;
}

// number counts from 1: WaitForEngine(2) waits until two engines exist and returns the second. It
// returns null if there are still too few after 5 s. The lock is released before waiting for
// Started, so CreateDownloader is not blocked meanwhile. The engine is returned even if it never
// starts within WaitFor's 5000 ms.
FakeDownloader* FakeSteps::WaitForEngine(int number) {
    std::unique_lock<std::mutex> lock(m_lock);
    m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return static_cast<int>(m_engines.size()) >= number; });
    if (static_cast<int>(m_engines.size()) < number) return nullptr;
    FakeDownloader* engine = m_engines[number - 1];
    lock.unlock();
    WaitFor([engine] { return engine->Started(); });
    return engine;
}

// Blocks the calling thread until PackageProgress asks it to finish or the worker stops. Each
// round waits at most 20 ms, so Stopping() is still checked when the test sends nothing.
void FakeSteps::RunPackage(InstallWorker& worker) {
    m_packageRunning = true;
    worker.SetInstallProgress(0, 0);
    for (;;) {
        int progress = -1;
        bool finish = false;
        {
            std::unique_lock<std::mutex> lock(m_lock);
            m_changed.wait_for(lock, std::chrono::milliseconds(20),
                               [this] { return m_pendingProgress >= 0 || m_finish; });
            progress = m_pendingProgress;
            finish = m_finish;
            // Clearing the pending value means each value is reported at most once. Two
            // PackageProgress calls between rounds report only the later one.
            m_pendingProgress = -1;
        }
        if (progress >= 0) worker.SetInstallProgress(3, static_cast<unsigned>(progress));
        // The final progress is reported before the finish check, so it reaches the worker before
        // EndPackageRun. m_finish is never cleared, so a later RunPackage on the same steps ends
        // after its first wait.
        if (finish) break;
        if (worker.Stopping()) {
            // A stopped run returns without calling EndPackageRun.
            m_packageRunning = false;
            return;
        }
    }
    m_packageRunning = false;
    worker.EndPackageRun(true);
}

// Overwrites any unread value, and notify_all wakes RunPackage before its 20 ms wait runs out.
void FakeSteps::PackageProgress(int progress, bool finish) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_pendingProgress = progress;
    m_finish = finish;
    m_changed.notify_all();
}

// Polls every 2 ms. After the deadline, the condition is checked once more, so it counts if it
// became true during the last sleep; false is returned only if that final check fails.
bool WaitFor(const std::function<bool()>& condition, unsigned milliseconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Returns the first box OwnedBoxes lists, or null when it lists none.
HWND OwnedBox(HWND owner) {
    const std::vector<HWND> boxes = OwnedBoxes(owner);
    return boxes.empty() ? nullptr : boxes.front();
}

// ---------------------------------------------------------------------------
// Stand-in art: plain drawings under the dialog's bitmap ids, used only
// where no real bitmap resource exists.

namespace {

// A 32-bit DIB whose pixel (x, y), y from the top, is pixel(x, y).
std::string Dib(int width, int height, const std::function<std::uint32_t(int, int)>& pixel) {
    return testsupport::MakeDib(width, height, pixel);
}

// Blends the three low bytes (shifts 0, 8 and 16) linearly and rounds each; the top byte of the
// result is always 0. t is clamped to 0..1. Example: Mix(0x000000, 0xFFFFFF, 0.5) gives 127.5 +
// 0.5 = 128 per channel, which is 0x808080.
std::uint32_t Mix(std::uint32_t a, std::uint32_t b, double t) {
    t = std::fmin(std::fmax(t, 0.0), 1.0);
    std::uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        double value = ((a >> shift) & 0xFF) * (1 - t) + ((b >> shift) & 0xFF) * t;
        out |= static_cast<std::uint32_t>(value + 0.5) << shift;
    }
    return out;
}

// A 311 × 311 ring of `colour` on `back`, anti-aliased at both edges.
std::function<std::uint32_t(int, int)> Ring(std::uint32_t colour, std::uint32_t back) {
    return [colour, back](int x, int y) {
        double d = std::hypot(x - 155.0, y - 155.0);
        // The ring is centred at (155, 155) and runs from radius 128 to 150, with a half-pixel
        // ramp at each edge. At d = 127.5, coverage is 0, so the pixel is back. At d = 128,
        // coverage is 0.5, a half blend. At d = 140, coverage is capped at 1, so the pixel is
        // colour.
        double coverage = std::fmin(std::fmin(d - 128.0, 150.0 - d) + 0.5, 1.0);
        return coverage <= 0 ? back : Mix(back, colour, coverage);
    };
}

void RegisterIfMissing(int id, int width, int height, const std::function<std::uint32_t(int, int)>& pixel) {
    // A bitmap that exists in the executable's resources is left alone, so real art takes
    // precedence over the drawing.
    if (FindResourceW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), RT_BITMAP()) != nullptr) return;
    platform::OverrideResource(RT_BITMAP(), MAKEINTRESOURCEW(id), Dib(width, height, pixel));
}

}  // namespace

void RegisterStandInArt() {
    const std::uint32_t orange = 0xF18F04, purple = 0x42237E, white = 0xFFFFFF, grey = 0xE6E8EE;
    RegisterIfMissing(190, 311, 311, Ring(grey, white));
    RegisterIfMissing(183, 311, 311, Ring(orange, white));
    RegisterIfMissing(132, 311, 311, Ring(0xF5F0FA, white));
    // The same ring formula as Ring, written inline with fixed colours.
    RegisterIfMissing(182, 311, 311, [&](int x, int y) {
        double d = std::hypot(x - 155.0, y - 155.0);
        double coverage = std::fmin(std::fmin(d - 128.0, 150.0 - d) + 0.5, 1.0);
        return coverage <= 0 ? white : Mix(white, 0xD0D3DA, coverage);
    });
    RegisterIfMissing(133, 311, 311, [&](int x, int y) {
        // A white tick in a circle on the finish colour.
        double d = std::hypot(x - 105.0, y - 130.0);
        // Pixels more than 80 from (105, 130) take the background colour. Inside that circle, two
        // diagonal strokes less than 8 wide, one for x 70..100 and one for x 100..145, are drawn
        // in white.
        if (d > 80) return 0x42237Eu;
        bool tick = (std::abs((x - 70) - (y - 130)) < 8 && x >= 70 && x <= 100) ||
                    (std::abs((x - 100) + (y - 160)) < 8 && x >= 100 && x <= 145);
        return tick ? white : Mix(0x42237E, white, 0.18);
    });
    RegisterIfMissing(191, 622, 405, [&](int, int) { return white; });
    // A diagonal gradient: t = (x + y) / 1027 is 0 at the top-left and (621 + 404) / 1027 ≈ 0.998
    // at the bottom-right pixel.
    RegisterIfMissing(185, 622, 405, [&](int x, int y) { return Mix(0x5B3AA8, purple, (x + y) / 1027.0); });
    auto logo = [&](std::uint32_t mark, std::uint32_t back) {
        return [mark, back](int x, int y) {
            double d = std::hypot(x - 30.0, y - 22.0);
            // A disc at (30, 22). For d < 13 the blend factor is 0, so the pixel is mark; between
            // 13 and 14 it fades toward back.
            if (d < 14) return Mix(mark, back, std::fmax(0.0, d - 13.0));
            return back;
        };
    };
    RegisterIfMissing(138, 206, 45, logo(orange, 0xFFFFFF));
    RegisterIfMissing(187, 206, 45, logo(orange, 0xFFFFFF));
    RegisterIfMissing(139, 206, 45, logo(white, purple));
    RegisterIfMissing(188, 206, 45, logo(white, purple));
    auto cross = [](std::uint32_t mark, std::uint32_t back) {
        return [mark, back](int x, int y) {
            int cx = x - 8, cy = y - 10;
            // Two diagonals through (8, 10), each limited to |cx| <= 4, so each stroke is 9 pixels
            // and they meet at the centre.
            return (std::abs(cx) <= 4 && (cx == cy || cx == -cy)) ? mark : back;
        };
    };
    auto bar = [](std::uint32_t mark, std::uint32_t back) {
        // One row, y = 11, covering x from 4 to 12.
        return [mark, back](int x, int y) { return (y == 11 && x >= 4 && x <= 12) ? mark : back; };
    };
    RegisterIfMissing(140, 17, 21, cross(0x9AA0AA, white));
    RegisterIfMissing(143, 17, 21, cross(orange, white));
    RegisterIfMissing(142, 17, 21, cross(0xC06F00, white));
    RegisterIfMissing(144, 17, 21, bar(0x9AA0AA, white));
    RegisterIfMissing(147, 17, 21, bar(orange, white));
    RegisterIfMissing(146, 17, 21, bar(0xC06F00, white));
    RegisterIfMissing(148, 17, 21, cross(white, purple));
    RegisterIfMissing(149, 17, 21, bar(white, purple));
    RegisterIfMissing(151, 17, 21, bar(0xFFD9A0, purple));
    RegisterIfMissing(150, 17, 21, bar(0xC0C0C0, purple));
    auto box = [](bool ticked, std::uint32_t edge) {
        return [ticked, edge](int x, int y) -> std::uint32_t {
            // A one-pixel border in edge. When ticked, the 8 × 8 square at 3..10 is filled with
            // 0xF18F04 inside a white field.
            if (x == 0 || y == 0 || x == 13 || y == 13) return edge;
            if (ticked) return (x >= 3 && x <= 10 && y >= 3 && y <= 10) ? 0xF18F04u : 0xFFFFFFu;
            return 0xFFFFFFu;
        };
    };
    RegisterIfMissing(157, 14, 14, box(false, 0xB0B4BC));
    RegisterIfMissing(158, 14, 14, box(false, orange));
    RegisterIfMissing(159, 14, 14, box(true, orange));
    RegisterIfMissing(160, 14, 14, box(true, 0xC06F00));
    auto chevron = [](bool up, std::uint32_t colour) {
        return [up, colour](int x, int y) -> std::uint32_t {
            // Draws a two-pixel-wide V whose tip is on row 0 (x = 7); up flips it vertically, so
            // the tip lands on y = 7. Row 7 itself is never drawn because of the row <= 6 limit.
            int row = up ? 7 - y : y;
            return (std::abs(x - 7) == row || std::abs(x - 7) == row - 1) && row <= 6 ? colour : 0xFDFBF7u;
        };
    };
    RegisterIfMissing(165, 14, 8, chevron(false, 0xA3C0CE));
    RegisterIfMissing(166, 14, 8, chevron(false, 0x78A3E3));
    RegisterIfMissing(167, 14, 8, chevron(true, 0xA3C0CE));
    RegisterIfMissing(168, 14, 8, chevron(true, 0x78A3E3));
    auto dots = [](std::uint32_t colour) {
        return [colour](int x, int y) -> std::uint32_t {
            // A one-pixel grey border on all four edges and three single pixels on row 13 at x =
            // 9, 14 and 19.
            if (x == 0 || y == 0 || x == 28 || y == 25) return 0xC8CCD4;
            return (y == 13 && (x == 9 || x == 14 || x == 19)) ? colour : 0xFFFFFFu;
        };
    };
    RegisterIfMissing(171, 29, 26, dots(0x666666));
    RegisterIfMissing(170, 29, 26, dots(orange));
    RegisterIfMissing(169, 29, 26, dots(0xC06F00));
}

// ---------------------------------------------------------------------------

void SetupProgramTest::ResetRun() {
    ResetRunFlagsForTests();
    ResetSetupTestModeForTests();
    ResetLanguageForTests();
}

void SetupProgramTest::SetUp() {
    ResetRun();
    // Registered on every SetUp, before any program starts, so the dialog finds each bitmap id it
    // loads.
    RegisterStandInArt();
}

void SetupProgramTest::TearDown() {
    driver.reset();
    SetMainDialogMakerForTests(nullptr);
    // A run that reached the real engine let it go on a deletion thread.
    WaitForReleasedDownloaders();
    ResetLanguageForTests();
}

namespace {

// How long a started program may take to show its window, and then to settle.
constexpr unsigned kStartLimitMs = 30000;

}  // namespace

bool SetupProgramTest::StartProgram(std::shared_ptr<IInstallSteps> with) {
    // A null argument falls back to the fixture's own steps.
    if (!with) with = steps;
    // The program's dialog on the process's record, with `with` as its steps
    // from the start (a silent run installs from its initialisation).
    SetMainDialogMakerForTests([with]() -> std::unique_ptr<SetupDlg> {
        auto dialog = std::make_unique<WebsiteSmallDownloader>(InstallRun::Process());
        Probe(*dialog).SetInstallSteps(with);
        return dialog;
    });
    // Reset before the driver starts, so tests can read -1 as "still running" from the start.
    exitCode = -1;
    driver = std::make_unique<platform::DialogDriver>([this] {
        // The array is static and non-const because wWinMain takes a writable command line and the
        // pointer must stay valid on the driver's thread.
        static wchar_t empty[] = L"";
        exitCode = wWinMain(GetModuleHandleW(nullptr), nullptr, empty, SW_SHOW);
    });
    // A loaded machine (the sanitizers, many suites at once) may take longer
    // than the driver's first look to show the window and settle: a visible
    // run is given more time for both (a silent one may end unseen, and its
    // callers wait for its end). Each wait ends as soon as its condition holds.
    if (SetupOptions::IsShowWindow() && !SetupOptions::IsSilent()) driver->WaitWindow(kStartLimitMs);
    // Fails when no window appeared or the program registered no main dialog.
    if (driver->Window() == nullptr || Dialog() == nullptr) return false;
    return driver->WaitIdle(kStartLimitMs);
}

SetupDlg* SetupProgramTest::Dialog() { return GetMainDialog(); }

// One AdvanceClock(1000) per second: Tick(3) advances the clock three times. Zero or negative
// seconds do nothing.
void SetupProgramTest::Tick(int seconds) {
    for (int i = 0; i < seconds; ++i) driver->AdvanceClock(1000);
}

// Scales the design point with integer division. At dpi 144, (311, 374) becomes (44784 / 96, 53856
// / 96) = (466, 561). The other clicks use unscaled design pixels.
void SetupProgramTest::ClickInstall(int dpi) { driver->Click(311 * dpi / 96, 374 * dpi / 96); }

void SetupProgramTest::ClickOptionsToggle() { driver->Click(540, 372); }

void SetupProgramTest::ClickBrowse() { driver->Click(563, 461); }

void SetupProgramTest::ClickKeepData() { driver->Click(19, 371); }

void SetupProgramTest::ClickUninstall() { driver->Click(452, 372); }

void SetupProgramTest::ClickUninstallFinish() { driver->Click(562, 372); }

void SetupProgramTest::ClickClose() { driver->Click(608, 10); }

bool SetupProgramTest::AnswerBox(bool first) {
    // Fails if no other window comes on top of the dialog within 5 s.
    if (!WaitFor([&] { return driver->TopWindow() != driver->Window(); })) return false;
    HWND box = driver->TopWindow();
    SkinMessageBox* object = SkinMessageBox::FromWindow(box);
    // Fails if the top window is not a skinned message box.
    if (object == nullptr) return false;
    CommonRect rect = first ? object->FirstButtonRect() : object->SecondButtonRect();
    // Clicks the middle of the chosen button, in the box's own coordinates.
    driver->Click((rect.Left() + rect.Right()) / 2, (rect.Top() + rect.Bottom()) / 2, box);
    // Succeeds once the dialog is back on top, or once the program has finished, since answering
    // may end the run.
    return WaitFor([&] { return driver->TopWindow() == driver->Window() || driver->WaitFinished(10); });
}

}  // namespace setuptest
