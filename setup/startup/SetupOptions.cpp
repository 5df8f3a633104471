/*
 * Backs SetupOptions with a single static Values record. Every getter reads a field of it without
 * locking, and Current copies it whole. ScopedOverride is the only writer: it saves the old record
 * and restores it on destruction.
 */
#include "setup/startup/SetupOptions.h"

namespace {
// Built by static initialisation, before any thread of the program runs.
SetupOptions::Values g_options;
}  // namespace

SetupOptions::Values& SetupOptions::Record() { return g_options; }

// Returns a copy, so a later override does not change what a caller already holds.
SetupOptions::Values SetupOptions::Current() { return Record(); }
int SetupOptions::IsStoreInstall(const Values& values) { return values.appFrom == L"winstore" ? 1 : 0; }

int SetupOptions::IsSilent() { return Record().silent; }
int SetupOptions::GetMode() { return Record().mode; }
// The pointer points into the static record's string and lasts only until an override replaces
// that string.
const wchar_t* SetupOptions::GetFilePath() { return Record().filePath.c_str(); }
int SetupOptions::IsRunApp() { return Record().runApp; }
int SetupOptions::IsShowWindow() { return Record().showWindow; }
int SetupOptions::IsDesktop() { return Record().desktop; }
int SetupOptions::IsThankYou() { return Record().thankYou; }
int SetupOptions::IsStartModeOnline() { return Record().startModeOnline; }
int SetupOptions::IsAddPlan() { return Record().addPlan; }
int SetupOptions::IsOutputProgress() { return Record().outputProgress; }
std::wstring SetupOptions::GetOutputProgressName() { return Record().outputProgressName; }
std::wstring SetupOptions::GetAppFrom() { return Record().appFrom; }
std::wstring SetupOptions::GetOption() { return Record().option; }
std::wstring SetupOptions::GetInstallPath() { return Record().installPath; }
int SetupOptions::IsStoreInstall() { return IsStoreInstall(Record()); }

// Copies the old record before assigning, so the destructor restores exactly it.
SetupOptions::ScopedOverride::ScopedOverride(const Values& values) : m_previous(Record()) { Record() = values; }
SetupOptions::ScopedOverride::~ScopedOverride() { Record() = m_previous; }
