// The product's own steps that both the local road and the uninstall take:
// who the product is (its setup information record, its entry's key and
// shortcut names) and what it does to its processes and exit codes. They are
// the dialog's virtual operations, which a product overrides.
//
// Threads: the install worker's or the uninstall's thread.
#pragma once

#include <string>

#include "setup/package/SetupInfoBlock.h"

class IProductSteps {
public:
    virtual ~IProductSteps() = default;
    // A copy of the dialog's own setup information record.
    virtual SetupInfoBlock SetupInfo() = 0;
    // The uninstall entry's key: the configured name (" (x64)" added for a
    // 64-bit record) or the product's display name.
    virtual std::string UninstallEntryKey() = 0;
    virtual std::string GetProductKeyName(std::string name) = 0;
    virtual bool IsRestartExitCode(int exitCode) = 0;
    virtual void PrepareInstallPath(const std::wstring& installPath, const std::wstring& mainExeName) = 0;
    virtual void KillProductProcesses(const std::wstring& pathFragment) = 0;
    virtual void KillExtraProcesses(const std::wstring& pathFragment) = 0;
};
