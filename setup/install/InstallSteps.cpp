/*
 * The program's own steps: engines made and handed back through download/'s functions, and the
 * package run forwarded to the worker.
 */
#include "setup/install/InstallSteps.h"

#include "platform/base/Clock.h"
#include "setup/install/InstallWorker.h"

IDownloader* EngineInstallSteps::CreateDownloader() {
    IDownloader* engine = nullptr;
    return ::CreateDownloader(&engine) ? engine : nullptr;
}

void EngineInstallSteps::ReleaseDownloader(IDownloader* engine) { ::ReleaseDownloader(engine); }

void EngineInstallSteps::RunPackage(InstallWorker& worker) { worker.RunPackage(); }

void EngineInstallSteps::Pause(unsigned milliseconds, const std::atomic<bool>& stop) {
    // Sleeps in 10 ms steps, so a stop ends the pause within about 10 ms.
    for (unsigned slept = 0; slept < milliseconds && !stop; slept += 10) Sleep(10);
}
