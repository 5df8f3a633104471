// setup_package: a product package that is itself a setup of the product,
// as the product's own packages are. Run by the online setup as
//   <package> /start_mode_online /very_silent /output_progress:<channel>
//             [/desktop] /install_path"<folder>" [/option:o] [/source:s /app_from:s]
// it takes those arguments into its options record (a silent run that
// reports into the channel, into that folder, with or without the desktop
// shortcut, with the option and the app-from value) and runs the setup's
// entry point. The options name a package file, so the setup takes the
// local road: it unpacks "<its own path>.package" (a package made by the
// packing step) into the folder and writes its progress into the parent's
// channel. A Windows package carries that file in itself; a Linux program
// cannot hold the package's record offset at its byte 32, so here it lies
// beside the program.
#include <string>
#include <vector>

#include "platform/Win32.h"
#include "platform/kernel/CommandLine.h"
#include "setup/program/SetupMain.h"
#include "setup/startup/SetupOptions.h"

namespace {

bool TakeValue(const std::wstring& argument, const wchar_t* name, std::wstring& value) {
    const std::wstring prefix = name;
    if (argument.compare(0, prefix.size(), prefix) != 0) return false;
    value = argument.substr(prefix.size());
    return true;
}

}  // namespace

int main() {
    const std::vector<std::wstring> arguments = platform::SplitCommandLine(GetCommandLineW());
    SetupOptions::Values values;
    values.desktop = 0;
    for (size_t i = 1; i < arguments.size(); ++i) {
        const std::wstring& argument = arguments[i];
        std::wstring value;
        if (argument == L"/very_silent") values.silent = 1;
        else if (argument == L"/desktop") values.desktop = 1;
        else if (argument == L"/start_mode_online") values.startModeOnline = 1;
        else if (TakeValue(argument, L"/output_progress:", value)) {
            values.outputProgress = 1;
            values.outputProgressName = value;
        } else if (TakeValue(argument, L"/install_path", value)) values.installPath = value;
        else if (TakeValue(argument, L"/option:", value)) values.option = value;
        else if (TakeValue(argument, L"/app_from:", value)) values.appFrom = value;
    }
    wchar_t own[MAX_PATH * 2] = {};
    GetModuleFileNameW(nullptr, own, MAX_PATH * 2);
    values.filePath = std::wstring(own) + L".package";
    SetupOptions::ScopedOverride options(values);
    return wWinMain(GetModuleHandleW(nullptr), nullptr, GetCommandLineW(), SW_SHOWNORMAL);
}
