// The folder handle's calls for callers that keep a listing of the folder of
// their own (MakeNewFolder, BeginNewFile, CommitNew, CommitOver) and the
// read-only attribute of a new file: a new name never replaces what stands at
// it, a listed name is replaced as Commit replaces it, and neither ever
// writes through a link.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/Win32.h"
#include "platform/files/FolderHandle.h"
#include "tests/support/MachineFixture.h"

namespace {

namespace fs = std::filesystem;
using platform::files::FolderEntry;
using platform::files::FolderHandle;

std::string FormsName(bool unnamedFiles) { return unnamedFiles ? "UnnamedFiles" : "TemporaryNames"; }

class FolderHandleListedTest : public testsupport::MachineTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        platform::files::SetFolderKernelForms({true, GetParam()});
        fs::create_directories(Host(L"C:\\Outside"));
        fs::create_directories(Host(L"C:\\Fill"));
        WriteHostFile(Host(L"C:\\Outside\\victim.txt"), "VICTIM");
        ASSERT_EQ(FolderHandle::Open(L"C:\\Fill", fill), ERROR_SUCCESS);
    }
    void TearDown() override { platform::files::SetFolderKernelForms({}); }

    // A new file of the folder holding `bytes`, not yet named.
    void Begin(FolderHandle::NewFile& file, const std::string& bytes) {
        ASSERT_EQ(fill.BeginNewFile(file), ERROR_SUCCESS);
        DWORD put = 0;
        ASSERT_TRUE(WriteFile(file.file(), bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr));
    }
    // The folder's entry `name` as a listing gives it.
    FolderEntry Listed(const std::string& name) {
        std::vector<FolderEntry> entries;
        EXPECT_EQ(fill.List(entries), ERROR_SUCCESS);
        for (const FolderEntry& entry : entries)
            if (entry.hostName == name) return entry;
        ADD_FAILURE() << name << " is not listed";
        return {};
    }
    std::vector<std::string> Names() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(Host(L"C:\\Fill")))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string Fill(const std::string& name) { return ReadHostFile(Host(L"C:\\Fill") + "/" + name); }

    FolderHandle fill;
};

// A new name takes one link; whatever stands at exactly that name (a file, a
// link to a file outside, a folder) refuses it and stays as it was; an
// abandoned file leaves nothing.
TEST_P(FolderHandleListedTest, ANewNameNeverReplacesWhatStandsThere) {
    WriteHostFile(Host(L"C:\\Fill\\taken.txt"), "taken");
    fs::create_symlink(Host(L"C:\\Outside\\victim.txt"), Host(L"C:\\Fill") + "/link.txt");
    fs::create_directory(Host(L"C:\\Fill\\folder"));
    for (const wchar_t* name : {L"taken.txt", L"link.txt", L"folder"}) {
        FolderHandle::NewFile file;
        Begin(file, "new bytes");
        EXPECT_EQ(file.CommitNew(name), ERROR_FILE_EXISTS) << fs::path(name);
    }
    EXPECT_EQ(Fill("taken.txt"), "taken");
    EXPECT_TRUE(fs::is_symlink(Host(L"C:\\Fill") + "/link.txt"));
    EXPECT_EQ(ReadHostFile(Host(L"C:\\Outside\\victim.txt")), "VICTIM");
    {
        FolderHandle::NewFile file;
        Begin(file, "new bytes");
        ASSERT_EQ(file.MakeReadOnly(), ERROR_SUCCESS);
        EXPECT_EQ(file.CommitNew(L"fresh.txt"), ERROR_SUCCESS);
        FolderHandle::NewFile abandoned;
        Begin(abandoned, "abandoned");
    }
    EXPECT_EQ(Fill("fresh.txt"), "new bytes");
    EXPECT_EQ(GetFileAttributesW(L"C:\\Fill\\fresh.txt") & FILE_ATTRIBUTE_READONLY,
              static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(Names(), (std::vector<std::string>{"folder", "fresh.txt", "link.txt", "taken.txt"}));
}

// A listed name is replaced under its own name: a file, a link (replaced,
// never followed), a hard link (its other name keeps its bytes); a folder, a
// read-only file and a file held without FILE_SHARE_DELETE are not, and a
// name gone since the listing is reported gone.
TEST_P(FolderHandleListedTest, AListedNameIsReplacedUnderItsOwnName) {
    WriteHostFile(Host(L"C:\\Fill\\Plain.TXT"), "plain");
    fs::create_symlink(Host(L"C:\\Outside\\victim.txt"), Host(L"C:\\Fill") + "/link.txt");
    fs::create_hard_link(Host(L"C:\\Outside\\victim.txt"), Host(L"C:\\Fill") + "/hard.txt");
    fs::create_directory(Host(L"C:\\Fill\\folder"));
    WriteHostFile(Host(L"C:\\Fill\\readonly.txt"), "read-only");
    ::chmod((Host(L"C:\\Fill") + "/readonly.txt").c_str(), 0444);
    WriteHostFile(Host(L"C:\\Fill\\held.txt"), "held");
    HANDLE held = CreateFileW(L"C:\\Fill\\held.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    WriteHostFile(Host(L"C:\\Fill\\gone.txt"), "gone");
    const FolderEntry gone = Listed("gone.txt");
    fs::remove(Host(L"C:\\Fill\\gone.txt"));
    struct Case {
        const char* name;
        DWORD expected;
    } cases[] = {{"Plain.TXT", ERROR_SUCCESS},          {"link.txt", ERROR_SUCCESS},
                 {"hard.txt", ERROR_SUCCESS},           {"folder", ERROR_ACCESS_DENIED},
                 {"readonly.txt", ERROR_ACCESS_DENIED}, {"held.txt", ERROR_SHARING_VIOLATION}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FolderHandle::NewFile file;
        Begin(file, std::string("over ") + c.name);
        EXPECT_EQ(file.CommitOver(Listed(c.name)), c.expected);
    }
    FolderHandle::NewFile late;
    Begin(late, "late");
    EXPECT_EQ(late.CommitOver(gone), ERROR_FILE_NOT_FOUND);
    late.Close();
    CloseHandle(held);
    EXPECT_EQ(Fill("Plain.TXT"), "over Plain.TXT");
    EXPECT_FALSE(fs::is_symlink(Host(L"C:\\Fill") + "/link.txt"));
    EXPECT_EQ(Fill("link.txt"), "over link.txt");
    EXPECT_EQ(Fill("hard.txt"), "over hard.txt");
    EXPECT_EQ(ReadHostFile(Host(L"C:\\Outside\\victim.txt")), "VICTIM");
    EXPECT_EQ(Fill("readonly.txt"), "read-only");
    EXPECT_EQ(Fill("held.txt"), "held");
    EXPECT_EQ(Names(),
              (std::vector<std::string>{"Plain.TXT", "folder", "hard.txt", "held.txt", "link.txt", "readonly.txt"}));
}

// A new folder is made and held; anything at exactly its name refuses it (a
// link there is never followed), and a folder whose path would be too long
// for a folder is refused.
TEST_P(FolderHandleListedTest, ANewFolderIsMadeOnlyWhereNothingStands) {
    fs::create_directory_symlink(Host(L"C:\\Outside"), Host(L"C:\\Fill") + "/linked");
    WriteHostFile(Host(L"C:\\Fill\\file"), "file");
    FolderHandle made;
    ASSERT_EQ(fill.MakeNewFolder(L"Made", made), ERROR_SUCCESS);
    EXPECT_EQ(made.path(), L"C:\\Fill\\Made");
    for (const wchar_t* name : {L"Made", L"linked", L"file"}) {
        FolderHandle none;
        EXPECT_EQ(fill.MakeNewFolder(name, none), ERROR_ALREADY_EXISTS) << fs::path(name);
        EXPECT_FALSE(none.held());
    }
    EXPECT_EQ(fill.MakeNewFolder(L"a.", made), ERROR_INVALID_NAME);
    // "C:\Fill\" and the name: 247 characters fit a folder, 248 do not.
    EXPECT_EQ(fill.MakeNewFolder(std::wstring(239, L'f'), made), ERROR_SUCCESS);
    EXPECT_EQ(fill.MakeNewFolder(std::wstring(240, L'g'), made), ERROR_FILENAME_EXCED_RANGE);
    // Nothing was made through the link.
    EXPECT_EQ(std::distance(fs::directory_iterator(Host(L"C:\\Outside")), fs::directory_iterator()), 1);
}

INSTANTIATE_TEST_SUITE_P(KernelForms, FolderHandleListedTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) { return FormsName(info.param); });

}  // namespace
