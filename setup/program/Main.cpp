// The setup program: runs the entry point on the machine model, as a real
// X11 window when a display is there (or WEBINSTALLER_OUTPUT=x11), headless
// otherwise.
//
// With WEBINSTALLER_FRAMES set to a host folder, every frame the dialog shows
// is written there as frame-NNNNN.png, the latest frame of each page as
// page-<page>.png (welcome, download, install, finished, failed; for the
// download, the first frame at or past half way, with its percentage and
// speed, in place of the emptied ring at its end), the run's
// state as one line in status.txt ("page=<page> percent=<n> speed=<bytes/s>")
// whenever it changes, and at the end timing.txt: the seconds from the
// install click to the finished page and the download's own seconds. The
// click and the finished page are the moments the dialog logs them (taken
// from the install log's sink), so a dialog that closes at once after its
// finished page cannot hide that page from a watcher's look.
//
// WEBINSTALLER_ANSWER=first (or second) stands in for the person on a
// headless run: a box the dialog opens is answered with that button after
// a second.
//
// The finished page often shows for less than the watcher's look: when the
// product starts, the dialog closes at once. So the moment the dialog logs
// that page, the logging thread waits (half a second at most) until the
// watcher has written page-finished.png from the page as painted.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "download/IDownloader.h"
#include "platform/Win32.h"
#include "platform/windowing/Screen.h"
#include "setup/dialog/SetupDlg.h"
#include "setup/program/SetupMain.h"
#include "ui/InfoViewDlg.h"
#include "ui/OwnedBoxes.h"
#include "ui/SkinMessageBox.h"
#include "util/Log.h"

namespace {

using Clock = std::chrono::steady_clock;

// The host's environment (the machine model's own has no such variable).
std::string HostVariable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// The moments the dialog logs, as steady-clock counts (0: not yet): the
// install click it accepted and the finished page it showed. Atomics with
// static storage: the sink may run on any thread, up to the process's end.
std::atomic<Clock::rep> g_clickLogged{0};
std::atomic<Clock::rep> g_finishedLogged{0};

bool StartsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

void KeepFirst(std::atomic<Clock::rep>& moment) {
    Clock::rep unset = 0;
    moment.compare_exchange_strong(unset, Clock::now().time_since_epoch().count());
}

// The finished page's picture, asked for by the sink and written by the
// watcher: Enable before the watcher starts; Ask on the sink's thread;
// Pending, Written and Disable on the watcher's.
class FinishedPicture {
public:
    // The watcher writes pictures: asks wait for them.
    void Enable() {
        std::lock_guard<std::mutex> guard(m_lock);
        m_enabled = true;
    }
    // Waits until the watcher has written the picture, at most `limit`.
    void Ask(std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> guard(m_lock);
        if (!m_enabled || m_asked) return;
        m_asked = true;
        m_done.wait_for(guard, limit, [this] { return m_written || !m_enabled; });
    }
    // Asked for and not yet written.
    bool Pending() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_asked && !m_written;
    }
    // The picture is written (or cannot be): the asker goes on.
    void Written() {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_written = true;
        }
        m_done.notify_all();
    }
    // The watcher ends: nobody waits for it any more.
    void Disable() {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_enabled = false;
        }
        m_done.notify_all();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_done;
    bool m_enabled = false;
    bool m_asked = false;
    bool m_written = false;
};

FinishedPicture g_finishedPicture;

// The install log's sink while the watcher runs: notes the two moments, then
// hands the line on to the sink the entry point set (the debug info view's).
int MomentSink(const char* line) {
    if (line != nullptr) {
        if (StartsWith(line, "OnBtnInstall(OnInstall)")) KeepFirst(g_clickLogged);
        else if (StartsWith(line, "EndPackageRun: the finished page is shown.")) {
            KeepFirst(g_finishedLogged);
            g_finishedPicture.Ask(std::chrono::milliseconds(500));
        }
    }
    return InfoViewLogSink(line);
}

Clock::time_point Moment(const std::atomic<Clock::rep>& moment) {
    return Clock::time_point(Clock::duration(moment.load()));
}

// What the watcher reads of the dialog in one look.
struct DialogLook {
    bool exists = false;
    HWND window = nullptr;
    int page = -1;
    int animation = -1;
    int percent = 0;
    bool downloadEnded = false;
    std::shared_ptr<IDownloader> engine;
};

const char* PageName(const DialogLook& look) {
    switch (look.page) {
        case PAGE_WELCOME: return "welcome";
        case PAGE_BUSY: return look.animation == ANIMATION_RING ? "download" : "install";
        case PAGE_FINISHED: return "finished";
        case PAGE_FAILED: return "failed";
        default: return "none";
    }
}

DialogLook Look() {
    DialogLook look;
    VisitMainDialog([&look](SetupDlg* dialog) {
        if (dialog == nullptr) return;
        look.exists = true;
        look.window = dialog->GetHwnd();
        look.page = dialog->GetPageState();
        look.animation = dialog->GetAnimationMode();
        look.downloadEnded = dialog->IsDownloadEnded();
        look.engine = dialog->DownloaderSnapshot();
        if (look.page == PAGE_BUSY && look.animation == ANIMATION_RING) look.percent = dialog->GetDownloadPercent();
        else if (look.page == PAGE_BUSY) look.percent = dialog->GetInstallProgress() / 10;
        else if (look.page == PAGE_FINISHED) look.percent = 100;
    });
    return look;
}

// The sum of the running parts' speeds, bytes per second.
long long EngineSpeed(IDownloader* engine) {
    if (engine == nullptr) return 0;
    DownloadProgress progress;
    engine->GetProgress(&progress);
    long long speed = 0;
    for (const auto& entry : progress.items)
        if (entry.second.status == E_Status_Runing) speed += static_cast<long long>(entry.second.speed);
    return speed;
}

// The box the dialog opened (a visible top-level window it owns that is not
// its shadow), or null.
HWND OpenBox(HWND dialog) {
    const std::vector<HWND> boxes = OwnedBoxes(dialog);
    return boxes.empty() ? nullptr : boxes.front();
}

double Seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// Watches the dialog until told to stop: every 10 ms the download's start and
// end (each a state that lasts seconds) and the busy page, every 50 ms frames,
// pages, status and answers. The install log's sink takes the click and the
// finished page from the moment the dialog exists: its entry point has set
// its own sink before it creates the dialog, and nothing sets one after.
void Watch(const std::string& folder, const std::string& answer, const std::atomic<bool>& stop) {
    std::uint64_t shown = 0;
    int number = 0;
    std::string lastStatus;
    // The download's picture is kept once the download is half way.
    bool downloadKept = false;
    // The screen when the finished page's picture was asked for: a later one
    // shows the page painted.
    std::uint64_t askedGeneration = 0;
    bool asked = false;
    auto visible = [](const DialogLook& look) {
        return look.window != nullptr && IsWindow(look.window) && IsWindowVisible(look.window);
    };
    // Writes the dialog as it is now: the next frame, and the page's picture.
    auto writeFrame = [&](const DialogLook& look, std::uint64_t generation) {
        shown = generation;
        const platform::Image picture = platform::CaptureWindow(look.window);
        char name[32] = {};
        std::snprintf(name, sizeof name, "/frame-%05d.png", number++);
        platform::WritePng(picture, folder + name);
        const std::string page = PageName(look);
        if (page == "download" && downloadKept) return;
        if (page == "download" && look.percent >= 50) downloadKept = true;
        platform::WritePng(picture, folder + "/page-" + page + ".png");
    };
    Clock::time_point busySeen{}, downloadStart{}, downloadEnd{}, boxSeen{};
    HWND answered = nullptr;
    bool sinkSet = false;
    for (unsigned turn = 0; !stop; ++turn) {
        Sleep(10);
        const DialogLook look = Look();
        const Clock::time_point now = Clock::now();
        if (look.exists && !sinkSet) {
            GetLog()->SetCallback(MomentSink);
            sinkSet = true;
        }
        if (look.page == PAGE_BUSY && busySeen == Clock::time_point{}) busySeen = now;
        if (look.engine && downloadStart == Clock::time_point{}) downloadStart = now;
        if (look.downloadEnded && downloadStart != Clock::time_point{} && downloadEnd == Clock::time_point{})
            downloadEnd = now;
        // The finished page, asked for by the sink: written from its first
        // paint after the ask, looked for at every turn.
        if (!folder.empty() && !asked && g_finishedPicture.Pending()) {
            asked = true;
            askedGeneration = platform::ScreenGeneration();
        }
        if (asked && g_finishedPicture.Pending()) {
            const std::uint64_t generation = platform::ScreenGeneration();
            if (!visible(look)) {
                g_finishedPicture.Written();  // a hidden dialog has no picture
            } else if (look.page == PAGE_FINISHED && generation != askedGeneration) {
                writeFrame(look, generation);
                g_finishedPicture.Written();
            }
        }
        if (turn % 5 != 0) continue;

        if (!answer.empty()) {
            HWND box = OpenBox(look.window);
            if (box == nullptr || box == answered) {
                boxSeen = Clock::time_point{};
            } else if (boxSeen == Clock::time_point{}) {
                boxSeen = now;
            } else if (Seconds(boxSeen, now) >= 1.0) {
                const int button =
                    answer == "second" ? SkinMessageBox::kSecondButtonId : SkinMessageBox::kFirstButtonId;
                PostMessageW(box, WM_COMMAND, static_cast<WPARAM>(button), 0);
                answered = box;
                boxSeen = Clock::time_point{};
            }
        }
        if (folder.empty()) continue;

        char status[160] = {};
        std::snprintf(status, sizeof status, "page=%s percent=%d speed=%lld", PageName(look), look.percent,
                      look.page == PAGE_BUSY ? EngineSpeed(look.engine.get()) : 0LL);
        if (status != lastStatus) {
            lastStatus = status;
            const std::string path = folder + "/status.txt";
            {
                std::ofstream out(path + ".new", std::ios::binary);
                out << status << "\n";
            }
            std::rename((path + ".new").c_str(), path.c_str());
        }
        const std::uint64_t generation = platform::ScreenGeneration();
        if (generation == shown || !visible(look)) continue;
        writeFrame(look, generation);
    }
    g_finishedPicture.Disable();
    if (folder.empty()) return;
    // A click within the watcher's first look at the dialog came before the
    // sink: the busy page it opened stands in for it.
    const Clock::time_point clicked = g_clickLogged.load() != 0 ? Moment(g_clickLogged) : busySeen;
    const Clock::time_point finished = Moment(g_finishedLogged);
    std::ofstream out(folder + "/timing.txt", std::ios::binary);
    if (clicked != Clock::time_point{} && g_finishedLogged.load() != 0)
        out << "click_to_finished_seconds=" << Seconds(clicked, finished) << "\n";
    if (downloadStart != Clock::time_point{} && downloadEnd != Clock::time_point{})
        out << "download_seconds=" << Seconds(downloadStart, downloadEnd) << "\n";
}

}  // namespace

int main() {
    platform::ChooseOutput();
    const std::string folder = HostVariable("WEBINSTALLER_FRAMES");
    const std::string answer = HostVariable("WEBINSTALLER_ANSWER");
    std::atomic<bool> stop{false};
    std::thread watcher;
    if (!folder.empty()) g_finishedPicture.Enable();
    if (!folder.empty() || !answer.empty()) watcher = std::thread(Watch, folder, answer, std::cref(stop));
    int result = wWinMain(GetModuleHandleW(nullptr), nullptr, GetCommandLineW(), SW_SHOWNORMAL);
    stop = true;
    if (watcher.joinable()) watcher.join();
    // The engines' deletion threads write their last log lines before the end.
    WaitForReleasedDownloaders();
    platform::StopX11Output();
    return result;
}
