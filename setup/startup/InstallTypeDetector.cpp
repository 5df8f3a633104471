/*
 * Classifies the current install as new, reinstall or overwrite, for the statistics. It checks the
 * registered uninstall entry, the roaming data folder and the Documents data folder, and names
 * each class. The folder checks list entries through the Entries helper.
 */
#include "setup/startup/InstallTypeDetector.h"

#include <vector>

#include "platform/files/FileSystem.h"
#include "setup/startup/ProductConfig.h"
#include "util/ShellPaths.h"
#include "util/StringConvert.h"
#include "util/UninstallEntry.h"

namespace {

// The names in a folder (without "." and ".."); empty when it cannot be listed.
std::vector<std::wstring> Entries(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data{};
    // A failed join gives an empty pattern, which ends the listing with no names.
    const std::wstring pattern = JoinPathOrLog("DetectInstallType", folder, L"*");
    if (pattern.empty()) return names;
    HANDLE find = FindFirstFileW(pattern.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        std::wstring name = data.cFileName;
        if (name != L"." && name != L"..") names.push_back(name);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return names;
}

}  // namespace

std::string GetRegisteredInstallLocation(const std::string& productName, bool x64) {
    std::string location;
    // A failure of GetInstallLocation and an empty stored value both come out as an empty string.
    if (!GetInstallLocation(x64 ? productName + " (x64)" : productName, location)) return "";
    return location;
}

int InstallTypeDetector::DetectInstallType() const {
    const std::string product = GetProductName();
    // The 64-bit entry is tried first; the plain name is tried only when it yields nothing.
    std::string location = GetRegisteredInstallLocation(product, true);
    if (location.empty()) location = GetRegisteredInstallLocation(product, false);

    const std::wstring dataFolder = GetCompanyDataFolderW();
    wchar_t roaming[MAX_PATH] = {};
    bool roamingUsed = false;
    if (GetAppDataFolder(roaming)) {
        const std::wstring folder = JoinPathOrLog("DetectInstallType", roaming, dataFolder);
        roamingUsed = !folder.empty() && PathIsDirectoryW(folder.c_str()) && !Entries(folder).empty();
    }
    bool documentsUsed = false;
    wchar_t documents[MAX_PATH] = {};
    if (GetDocumentsFolder(documents)) {
        const std::wstring folder = JoinPathOrLog("DetectInstallType", documents, dataFolder);
        if (!folder.empty() && PathIsDirectoryW(folder.c_str())) {
            // A folder that holds only the install log of an earlier setup run is unused.
            const std::vector<std::wstring> names = Entries(folder);
            const std::wstring log = JoinPathOrLog("DetectInstallType", folder, L"Log");
            // The folder counts as used unless its sole entry is Log and Log holds only
            // install.log. An extra file in either place makes it used, and so does a failed Log
            // join.
            const bool onlyLog = names.size() == 1 && names[0] == L"Log" && !log.empty() &&
                                 Entries(log) == std::vector<std::wstring>{L"install.log"};
            documentsUsed = !onlyLog;
        }
    }
    // Overwrite wins over reinstall: a registered location or a used roaming folder gives 2 even
    // when Documents is also used.
    if (!location.empty() || roamingUsed) return 2;
    return documentsUsed ? 1 : 0;
}

const char* InstallTypeDetector::InstallTypeName(int type) {
    switch (type) {
        case 2: return "overwrite";
        case 1: return "reinstall";
        default: return "new";
    }
}
