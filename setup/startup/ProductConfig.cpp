/*
 * Holds the process's product configuration and exposes it through free functions. One shared
 * pointer, made on first use, holds TessarovindeQovProductConfig. ScopedProductConfig swaps
 * another product in for its lifetime and then puts the previous one back. Each accessor reads the
 * current instance at call time, so a swap changes what later calls return. The W variants convert
 * the same text to wide strings, and a few helpers combine or pick among the configured values.
 */
#include "setup/startup/ProductConfig.h"

#include <boost/algorithm/string/trim.hpp>

#include "setup/startup/ProductDeployment.h"
#include "util/OsVersion.h"
#include "util/StringConvert.h"
#include "util/StringUtil.h"

namespace {

std::shared_ptr<IProductConfig>& Instance() {
    // Initialised once, whichever thread asks first; kept until exit.
    static std::shared_ptr<IProductConfig> instance = std::make_shared<TessarovindeQovProductConfig>();
    return instance;
}

}  // namespace

const std::shared_ptr<IProductConfig>& GetProductConfig() { return Instance(); }

ScopedProductConfig::ScopedProductConfig(std::shared_ptr<IProductConfig> product) : m_previous(Instance()) {
    // A null product leaves the current one in place; the destructor then restores the same
    // pointer it saved.
    if (product) Instance() = std::move(product);
}

// This restores whatever was current at construction, so nested scopes must end in the reverse
// order they began.
ScopedProductConfig::~ScopedProductConfig() { Instance() = std::move(m_previous); }

std::string GetCompanyName() { return GetProductConfig()->GetCompanyName(); }
std::string GetProductName() { return GetProductConfig()->GetProductName(); }
std::string GetInstallFolderName() { return GetProductConfig()->GetInstallFolderName(); }
std::string GetDataFolderName() { return GetProductConfig()->GetDataFolderName(); }
std::string GetStoreInstallFolderName() { return GetProductConfig()->GetStoreInstallFolderName(); }
std::string GetUninstallKeyName() { return GetProductConfig()->GetUninstallKeyName(); }
std::string GetMainExeName() { return GetProductConfig()->GetMainExeName(); }
std::string GetMainExeName64() { return GetProductConfig()->GetMainExeName64(); }
std::string GetShortName() { return GetProductConfig()->GetShortName(); }
std::string GetDomain() { return GetProductConfig()->GetDomain(); }
std::string GetStatsUrl() { return GetProductConfig()->GetStatsUrl(); }
std::string GetWebsiteDomain() { return GetProductConfig()->GetWebsiteDomain(); }
std::string GetTermsUrl() { return GetProductConfig()->GetTermsUrl(); }
std::string GetPrivacyUrl() { return GetProductConfig()->GetPrivacyUrl(); }
std::string GetHomepageUrl() { return GetProductConfig()->GetHomepageUrl(); }
std::string GetHelpDomain() { return GetProductConfig()->GetHelpDomain(); }
std::string GetOldVersionKeyName() { return GetProductConfig()->GetOldVersionKeyName(); }
std::string GetUninstallFeedbackUrl() { return GetProductConfig()->GetUninstallFeedbackUrl(); }

std::wstring GetCompanyNameW() { return ToWideString(GetCompanyName()); }
std::wstring GetProductNameW() { return ToWideString(GetProductName()); }
std::wstring GetInstallFolderNameW() { return ToWideString(GetInstallFolderName()); }
std::wstring GetStoreInstallFolderNameW() { return ToWideString(GetStoreInstallFolderName()); }
std::wstring GetMainExeNameW() { return ToWideString(GetMainExeName()); }
std::wstring GetMainExeName64W() { return ToWideString(GetMainExeName64()); }
std::wstring GetWebsiteDomainW() { return ToWideString(GetWebsiteDomain()); }

std::string GetCompanyDataFolder() {
    std::string company = GetCompanyName();
    // With an empty company name the data folder stands alone; with company Co and data folder
    // Data the result is Co\Data.
    return company.empty() ? GetDataFolderName() : company + "\\" + GetDataFolderName();
}

std::wstring GetCompanyDataFolderW() { return ToWideString(GetCompanyDataFolder()); }

bool IsX64Product() {
    int code = GetProductConfig()->GetArchitecture();
    // Code 16 is always 64-bit, and code 17 is 64-bit only on a 64-bit system; every other code is
    // 32-bit.
    return code == PRODUCT_ARCH_X64_ONLY || (code == PRODUCT_ARCH_BY_SYSTEM && IsOs64Bit());
}

int GetBitnessKind() {
    int code = GetProductConfig()->GetArchitecture();
    // Maps 17 to 2, 16 to 1 and any other code to 0, without asking the system.
    if (code == PRODUCT_ARCH_BY_SYSTEM) return 2;
    return code == PRODUCT_ARCH_X64_ONLY ? 1 : 0;
}

std::string GetProductIdFor(bool x64) {
    return x64 ? GetProductConfig()->GetProductId64() : GetProductConfig()->GetProductId();
}

int GetSupportedOsBits() {
    int mask = GetProductConfig()->GetSupportedOsMask();
    // A mask of 255 passes through whole; any other mask loses its top bit, so 0x83 becomes 0x03.
    if (mask == 255) return 255;
    return mask & 0x7F;
}

std::vector<std::wstring> GetProcessNames(bool extraList) {
    const auto& config = GetProductConfig();
    std::wstring list = ToWideString(extraList ? config->GetExtraProcessList() : config->GetProcessList());
    std::vector<std::wstring> names;
    // Splits on commas and drops empty pieces: a list of space a.exe, tab b.exe, and two trailing
    // commas gives a.exe and b.exe.
    for (std::wstring& name : SplitWide(list, L",")) {
        // Tabs count as blanks here: the list carries some in front of a name.
        boost::algorithm::trim_if(name, [](wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n'; });
        if (!name.empty()) names.push_back(name);
    }
    return names;
}

std::string ChooseThankYouUrlOld(bool first) {
    // A true first picks the primary old address and a false one the second alternate; the four
    // Choose functions differ only in which pair they read.
    return first ? GetProductConfig()->GetThankYouUrlOld() : GetProductConfig()->GetThankYouUrlOldAlt2();
}
std::string ChooseThankYouUrlOld64(bool first) {
    return first ? GetProductConfig()->GetThankYouUrlOld64() : GetProductConfig()->GetThankYouUrlOldAlt2_64();
}
std::string ChooseThankYouUrl(bool first) {
    return first ? GetProductConfig()->GetThankYouUrl() : GetProductConfig()->GetThankYouUrlAlt();
}
std::string ChooseThankYouUrl64(bool first) {
    return first ? GetProductConfig()->GetThankYouUrl64() : GetProductConfig()->GetThankYouUrlAlt64();
}

// These are fixed values, not read from the product instance, so ScopedProductConfig does not
// change them.
std::string GetConfigVersionText() { return "1.0.0.0"; }
std::string GetNoticeText() { return deployment::kNoticeText; }
int GetMainExeTimeoutSeconds() { return 180; }
