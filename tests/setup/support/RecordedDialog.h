// A main dialog object without a window whose record, package and install
// paths, keep-data flag, install report and install steps a test sets, as
// the dialog's initialisation and its controls would.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "setup/package/SetupInfoBlock.h"
#include "setup/dialog/WebsiteSmallDownloader.h"
#include "tests/setup/support/SetupDlgProbe.h"

namespace setuptest {

class RecordedDialog : public WebsiteSmallDownloader {
public:
    void Fill(const char* productName, const char* version, const char* date) {
        WriteText(m_setupInfo.m_productName, productName);
        WriteText(m_setupInfo.m_version, version);
        WriteText(m_setupInfo.m_date, date);
    }
    void SetPackage(const std::wstring& path) {
        std::lock_guard<std::mutex> guard(m_textLock);
        m_packagePath = path;
    }
    void SetKeepData(bool keep) { m_keepData = keep; }
    void SetInstallPath(const std::wstring& path) {
        std::lock_guard<std::mutex> guard(m_textLock);
        m_installPath = path;
    }
    void SetReport(std::shared_ptr<InstallStatsReport> report) { m_reports.UseReport(std::move(report)); }
    void SetSteps(std::shared_ptr<IInstallSteps> steps) { SetupDlgProbe(*this).SetInstallSteps(std::move(steps)); }
};

}  // namespace setuptest
