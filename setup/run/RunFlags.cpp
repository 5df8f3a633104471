/*
 * These free functions forward to the process-wide InstallRun from Process(), so callers need no
 * reference to it.
 */
#include "setup/run/RunFlags.h"

const SetupRunFlags& RunFlags() { return InstallRun::Process()->Flags(); }

std::string GetCloseReason() { return InstallRun::Process()->CloseReason(); }

void SetCloseReason(const std::string& reason) { InstallRun::Process()->SetCloseReason(reason); }

void ResetRunFlagsForTests() { InstallRun::Process()->Reset(); }
