/*
 * Configures the Tessarovinde product: fixed names, ids and executables, a 64-bit-only
 * architecture, and web addresses built on the deployment's web domain. It adds a process list of
 * the family's executables, a seven-row uninstall survey, three more-apps rows and one changed
 * colour, and inherits all other values from ProductConfigBase.
 */
#include "setup/startup/IProductConfig.h"
#include "setup/startup/ProductDeployment.h"

namespace {

// Has no trailing slash: paths append "/...", and the homepage puts its query right after the
// host.
std::string Site() { return std::string("https://") + deployment::kWebDomain; }

}  // namespace

std::string TessarovindeQovProductConfig::GetCompanyName() const { return "Tessarovinde"; }
std::string TessarovindeQovProductConfig::GetProductName() const { return "Tessarovinde"; }
std::string TessarovindeQovProductConfig::GetProductNameAlt() const { return GetProductName(); }
std::string TessarovindeQovProductConfig::GetInstallFolderName() const { return "Tessarovinde"; }
std::string TessarovindeQovProductConfig::GetDataFolderName() const { return "Tessarovinde"; }
// Both builds report the same id.
std::string TessarovindeQovProductConfig::GetProductId() const { return "1083"; }
std::string TessarovindeQovProductConfig::GetProductId64() const { return "1083"; }
std::string TessarovindeQovProductConfig::GetMainExeName() const { return "Tessarovinde.exe"; }
std::string TessarovindeQovProductConfig::GetMainExeName64() const { return "Tessarovinde64.exe"; }
int TessarovindeQovProductConfig::GetArchitecture() const { return PRODUCT_ARCH_X64_ONLY; }
int TessarovindeQovProductConfig::GetSupportedOsMask() const { return 224; }

std::string TessarovindeQovProductConfig::GetProcessList() const {
    // The fifth name carries three tabs and three blanks in front of it, as
    // the list has always been written; readers trim every name.
    std::string list = "Tessarovinde.exe,Tessarovinde64.exe";
    // The comma goes before each family name, so the list holds eleven names with no trailing
    // comma; i == 2 is QovFileConverter.exe.
    for (int i = 0; i < 9; ++i) {
        list += ",";
        if (i == 2) list += "\t\t\t   ";
        list += deployment::kFamilyProcesses[i];
    }
    return list;
}

std::string TessarovindeQovProductConfig::GetExtraProcessList() const { return ""; }
std::string TessarovindeQovProductConfig::GetShortName() const { return "tessarovinde"; }
std::string TessarovindeQovProductConfig::GetDomain() const { return deployment::kWebDomain; }
std::string TessarovindeQovProductConfig::GetWebsiteDomain() const { return deployment::kWebDomain; }
// Like the homepage and thank-you pages, these addresses end with an empty "v=" parameter.
std::string TessarovindeQovProductConfig::GetTermsUrl() const { return Site() + "/terms-of-use?s=downloader&v="; }
std::string TessarovindeQovProductConfig::GetPrivacyUrl() const { return Site() + "/privacy-policy?s=downloader&v="; }
std::string TessarovindeQovProductConfig::GetHomepageUrl() const {
    return Site() + "?s=tessarovinde_client&ad=tessarovinde_client&v=";
}
std::string TessarovindeQovProductConfig::GetHelpDomain() const { return deployment::kWebDomain; }
std::string TessarovindeQovProductConfig::GetThankYouUrl() const {
    return Site() +
           "/thanks-for-installing-tessarovinde?s=tessarovinde_client&ad=tessarovinde_client_thankyou&downloadmode=1&"
           "v=";
}
// The 64-bit pages reuse the 32-bit texts; the alt page differs from the main one only by lacking
// downloadmode=1.
std::string TessarovindeQovProductConfig::GetThankYouUrl64() const { return GetThankYouUrl(); }
std::string TessarovindeQovProductConfig::GetThankYouUrlAlt() const {
    return Site() + "/thanks-for-installing-tessarovinde?s=tessarovinde_client&ad=tessarovinde_client_thankyou&v=";
}
std::string TessarovindeQovProductConfig::GetThankYouUrlAlt64() const { return GetThankYouUrlAlt(); }
std::string TessarovindeQovProductConfig::GetThankYouUrlOldAlt() const { return GetThankYouUrlAlt(); }
std::string TessarovindeQovProductConfig::GetThankYouUrlOldAlt64() const { return GetThankYouUrlAlt64(); }
std::string TessarovindeQovProductConfig::GetUninstallFeedbackUrl() const { return Site() + "/uninstallation"; }

std::vector<SurveyRow> TessarovindeQovProductConfig::GetUninstallSurvey() const {
    // Each triple fills a row's first three fields in order, and every row then gets 57, the
    // survey link and -1. This gives seven rows in table order.
    const int rows[7][3] = {{6, 63, 71}, {1, 64, -1}, {3, 65, 73}, {0, 66, -1}, {3, 67, 74}, {1, 68, -1}, {1, 62, -1}};
    std::vector<SurveyRow> survey;
    for (const auto& row : rows) survey.push_back(SurveyRow{row[0], row[1], row[2], 57, deployment::kSurveyLink, -1});
    return survey;
}

std::vector<MoreAppsRow> TessarovindeQovProductConfig::GetMoreApps() const {
    std::vector<MoreAppsRow> apps;
    // Titles come from kMoreAppsTitles, and the second text is empty. The third field runs 84, 85,
    // 86, with 132 in every row.
    for (int i = 0; i < 3; ++i) apps.push_back(MoreAppsRow{deployment::kMoreAppsTitles[i], L"", 84 + i, 132});
    return apps;
}

ProductColors TessarovindeQovProductConfig::GetColors() const {
    // Starts from the base palette and replaces only entry 4 (0x048FF1 there) with 0xC7EDFF, the
    // value the base gives entry 8.
    ProductColors colors = ProductConfigBase::GetColors();
    colors.values[4] = 0xC7EDFF;
    return colors;
}
