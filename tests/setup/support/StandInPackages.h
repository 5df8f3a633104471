// Local packages for the setup tests, made by our packing step around a 7z
// payload that Debian's 7zz makes. Header-only: the stand-in programs and
// the tool are build inputs of the suite itself (STAND_IN_PACKAGE,
// SEVENZIP_TOOL).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/base/Machine.h"
#include "setup/package/SetupInfoBlock.h"
#include "setup/package/SetupInfoPack.h"
#include "tests/formats/zip/ZipTestTools.h"

namespace setuptest {

// A package at `package` whose payload holds the product's main program
// (the stand-in recorder, under both main program names: the product's
// bitness picks one) and a data file "bin\data.bin" of 300,000 bytes.
inline void MakeStandInPackage(const platform::ScopedMachine& machine, const wchar_t* package) {
    namespace fs = std::filesystem;
    fs::create_directories(machine.Host(L"C:\\src\\bin"));
    fs::copy_file(STAND_IN_PACKAGE, machine.Host(L"C:\\src\\Tessarovinde.exe"), fs::copy_options::overwrite_existing);
    fs::copy_file(STAND_IN_PACKAGE, machine.Host(L"C:\\src\\Tessarovinde64.exe"), fs::copy_options::overwrite_existing);
    std::ofstream(machine.Host(L"C:\\src\\bin\\data.bin"), std::ios::binary) << std::string(300000, 'd');
    fs::remove(machine.Host(L"C:\\payload.7z"));
    ziptest::ToolRun run =
        ziptest::Run("cd " + ziptest::Quote(machine.Host(L"C:\\src")) + " && " + ziptest::Quote(SEVENZIP_TOOL) +
                     " a -bd -mx1 " + ziptest::Quote(machine.Host(L"C:\\payload.7z")) + " .");
    ASSERT_EQ(run.status, 0) << run.output;
    SetupInfoBlock record;
    WriteText(record.m_installFolderName, "Tessarovinde");
    WriteText(record.m_productName, "Tessarovinde");
    std::string uninstaller = "uninstaller image";
    ASSERT_EQ(S_OK, PackPackage(package, std::vector<unsigned char>(uninstaller.begin(), uninstaller.end()),
                                L"C:\\payload.7z", record));
}

}  // namespace setuptest
