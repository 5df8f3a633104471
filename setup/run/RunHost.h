// What every owner of the run's work (the install worker, the local road,
// the uninstall and the reports) asks of the dialog that holds it: the run's
// record and the options the run goes by. Each owner's own host interface
// adds what else it needs.
#pragma once

#include "setup/run/InstallRun.h"
#include "setup/startup/SetupOptions.h"

class IRunHost {
public:
    virtual ~IRunHost() = default;
    // The run's record; it outlives every owner that asks for it.
    virtual InstallRun& Run() = 0;
    // The options record as it is now.
    virtual SetupOptions::Values Options() = 0;
};
