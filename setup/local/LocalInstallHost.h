// What the local road (LocalInstaller.h) asks of the dialog beyond what the
// install worker asks (InstallHost.h): the install progress, the options
// panel's join box and stored flags, the product's shared steps
// (run/ProductSteps.h), and the road's own steps, which are the dialog's virtual operations (a
// product overrides them; by default each runs the LocalInstaller's own
// body). The main dialog implements it.
//
// Threads: every call comes from the install worker's thread.
#pragma once

#include <optional>
#include <string>

#include "setup/install/InstallHost.h"
#include "setup/run/ProductSteps.h"
#include "setup/startup/IconSettings.h"

class ILocalInstallHost : public IInstallHost, public IProductSteps {
public:
    // --- Progress and the dialog's values ---
    // The install progress (InstallWorker::SetInstallProgress); 1.
    virtual int SetInstallProgress(int mode, unsigned value) = 0;
    virtual std::optional<bool> JoinBoxTicked() = 0;
    // The "cfg_flag" bits: the stored ones, or the boxes' at the install click.
    virtual int OptionsFlags() = 0;

    // --- The road's steps, in the order the road calls them (with the
    // product's shared steps of ProductSteps.h) ---
    virtual bool BeforeInstall(const std::wstring& installPath, bool& restartNeeded) = 0;
    virtual HRESULT InstallFile(const std::wstring& packagePath, const std::wstring& installPath) = 0;
    virtual void AfterInstall(int isNew, bool hasOld) = 0;
    virtual void CreateIcons(const IconSettings& settings) = 0;
    virtual bool RunMainExeInstall(const std::wstring& folder, const std::wstring& executable, bool isNew,
                                   bool& restartNeeded) = 0;
    virtual void WriteUninstallEntry() = 0;
};
