// What the owners of the run's work (the install worker, the local road, the
// uninstall and the reports) ask of the dialog that holds them: the run's
// record, the options the run goes by, the page and the window. Each owner's
// own host interface adds what else it needs; ProductSteps.h holds the
// product's steps that the local road and the uninstall share.
#pragma once

#include "platform/windowing/WindowTypes.h"
#include "setup/run/InstallRun.h"
#include "setup/run/PageStates.h"
#include "setup/startup/SetupOptions.h"

class IRunHost {
public:
    virtual ~IRunHost() = default;
    // The run's record; it outlives every owner that asks for it.
    virtual InstallRun& Run() = 0;
    // The options record as it is now.
    virtual SetupOptions::Values Options() = 0;
    // The one door to the page state (any thread).
    virtual void ShowPage(SetupPageState pageState) = 0;
    // The window that owns the owners' boxes (null before it exists).
    virtual HWND HostWindow() = 0;
};
