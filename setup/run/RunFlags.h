// Forwards to the process's install-run record (InstallRun.h).
#pragma once

#include <string>

#include "setup/run/InstallRun.h"

// The record's values (read-only; the record's methods change them).
const SetupRunFlags& RunFlags();

// The close reason ("botton", "silent", ... or empty).
std::string GetCloseReason();
void SetCloseReason(const std::string& reason);

// Tests only: every flag and the close reason back to their initial values.
void ResetRunFlagsForTests();
