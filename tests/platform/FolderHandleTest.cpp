// The folder handle: a folder opened once (no link on the way in, on its
// drive's mount), and every act below it relative to the held descriptor,
// with openat2 and with the per-step walk a kernel without it takes, with
// unnamed new files and with temporary names.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/Win32.h"
#include "platform/files/FolderHandle.h"
#include "tests/support/MachineFixture.h"
#include "tests/support/PrivateMounts.h"

namespace {

namespace fs = std::filesystem;
using platform::files::FolderEntry;
using platform::files::FolderHandle;
using platform::files::FolderKernelForms;

// The kernel forms under test: openat2 or the step walk, unnamed or named new files.
struct Forms {
    // True makes the folder calls resolve names with openat2; false makes them take the per-step
    // walk used where openat2 is missing.
    bool openat2;
    // True makes new files start unnamed; false makes them start under a temporary name in the
    // folder before Commit renames them.
    bool unnamedFiles;
};
// Joins the two halves into the case's name, so Forms{true, false} gives "Openat2TemporaryNames".
// INSTANTIATE_TEST_SUITE_P uses it as the suffix, so it must stay letters only.
std::string FormsName(const Forms& forms) {
    return std::string(forms.openat2 ? "Openat2" : "StepWalk") +
           (forms.unnamedFiles ? "UnnamedFiles" : "TemporaryNames");
}
// Printed as its case's name, so a failure names the case it ran.
void PrintTo(const Forms& forms, std::ostream* os) { *os << FormsName(forms); }

// Each TEST_P below runs once for every Forms value listed at the end of the file.
class FolderHandleTest : public testsupport::MachineTest, public ::testing::WithParamInterface<Forms> {
protected:
    // Forces the chosen forms before the test opens any FolderHandle, so every call in the body
    // takes that path.
    void SetUp() override { platform::files::SetFolderKernelForms({GetParam().openat2, GetParam().unnamedFiles}); }
    // Puts back default-constructed forms so the next test does not inherit the forced choice.
    void TearDown() override { platform::files::SetFolderKernelForms(FolderKernelForms{}); }

    // Creates the missing host parents first, so a file can be placed at any depth in one call;
    // the content defaults to "x".
    void Put(const std::wstring& path, const std::string& bytes = "x") {
        fs::create_directories(fs::path(Host(path)).parent_path());
        WriteHostFile(Host(path), bytes);
    }
    // Writes `bytes` as a new file and commits it under `name`.
    DWORD WriteNew(const FolderHandle& folder, const std::wstring& name, const std::string& bytes, bool replace) {
        // If a step below returns early, this file goes out of scope uncommitted, which the
        // abandoned-file check later shows leaves nothing behind.
        FolderHandle::NewFile file;
        // ERROR_SUCCESS is zero, so any nonzero code from BeginFile is passed straight back to the
        // caller.
        if (DWORD error = folder.BeginFile(file)) return error;
        DWORD put = 0;
        // A failed write reports GetLastError, so tests compare Win32 codes throughout.
        if (!WriteFile(file.file(), bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr))
            return GetLastError();
        // With replace false a taken name is refused; with replace true it is replaced, as the
        // tests below expect case by case.
        return file.Commit(name, replace);
    }
    // Reads the host folder directly, bypassing FolderHandle. The byte-order sort puts capitals
    // first, so "Data" comes before "a".
    static std::vector<std::string> Names(const std::string& host) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(host)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_P(FolderHandleTest, OpensAFolderInAnyCaseAndActsRelativeToIt) {
    Put(L"C:\\Product\\Data\\old.bin", "old");
    FolderHandle product;
    // A lower-case drive, an upper-case name and a trailing separator still open the folder, and
    // path() reports the stored case with no trailing separator.
    ASSERT_EQ(FolderHandle::Open(L"c:\\PRODUCT\\", product), ERROR_SUCCESS);
    EXPECT_EQ(product.path(), L"C:\\Product");
    FolderHandle data;
    ASSERT_EQ(product.OpenFolder(L"DATA", data), ERROR_SUCCESS);
    EXPECT_EQ(data.path(), L"C:\\Product\\Data");
    EXPECT_EQ(WriteNew(data, L"new.bin", "new", false), ERROR_SUCCESS);
    EXPECT_EQ(ReadHostFile(Host(L"C:\\Product\\Data\\new.bin")), "new");

    HANDLE file = INVALID_HANDLE_VALUE;
    // The name matches "old.bin" in any case. The share mode lacks FILE_SHARE_DELETE, which is why
    // the Delete just below meets a sharing violation.
    ASSERT_EQ(data.OpenFile(L"OLD.BIN", GENERIC_READ, FILE_SHARE_READ, file), ERROR_SUCCESS);
    char bytes[8] = {};
    DWORD got = 0;
    EXPECT_TRUE(ReadFile(file, bytes, sizeof bytes, &got, nullptr));
    EXPECT_EQ(std::string(bytes, got), "old");
    // The open handle forbids deleting: the deletion through the folder meets it.
    EXPECT_EQ(data.Delete(L"old.bin"), ERROR_SHARING_VIOLATION);
    CloseHandle(file);
    // Once the handle is closed, the delete succeeds in yet another case, and a second delete
    // finds nothing.
    EXPECT_EQ(data.Delete(L"Old.Bin"), ERROR_SUCCESS);
    EXPECT_EQ(data.Delete(L"old.bin"), ERROR_FILE_NOT_FOUND);

    FolderHandle deep;
    ASSERT_EQ(product.MakeFolders(L"a\\B\\c", deep), ERROR_SUCCESS);
    EXPECT_TRUE(fs::is_directory(Host(L"C:\\Product\\a\\B\\c")));
    // Existing steps are matched in any case rather than made again, so only "d" is added and no
    // second top-level "A" appears.
    ASSERT_EQ(product.MakeFolders(L"A\\b\\C\\d", deep), ERROR_SUCCESS);  // the existing steps in another case
    EXPECT_EQ(Names(Host(L"C:\\Product")), (std::vector<std::string>{"Data", "a"}));
    EXPECT_EQ(Names(Host(L"C:\\Product\\a\\B\\c")), (std::vector<std::string>{"d"}));
    // A folder is removed only when it is empty; "a" still holds B\c\d.
    EXPECT_EQ(product.RemoveFolder(L"a"), ERROR_DIR_NOT_EMPTY);

    std::vector<FolderEntry> entries;
    ASSERT_EQ(product.List(entries), ERROR_SUCCESS);
    // Only "Data" and "a" stand directly in Product; the files sit one level down.
    ASSERT_EQ(entries.size(), 2u);

    // Empty, dot, dot-dot, a path climbing out, a colon, a reserved device name, a trailing dot
    // and a leading separator are each refused by both OpenFolder and Delete.
    for (const wchar_t* bad : {L"", L".", L"..", L"a\\..\\..", L"x:y", L"nul", L"a.", L"\\a"}) {
        FolderHandle none;
        EXPECT_EQ(product.OpenFolder(bad, none), ERROR_INVALID_NAME) << fs::path(bad);
        EXPECT_EQ(product.Delete(bad), ERROR_INVALID_NAME) << fs::path(bad);
    }
}

// No step on the way in may be a link, and neither may a step below.
TEST_P(FolderHandleTest, ALinkOnTheWayInOrBelowIsNeverFollowed) {
    Put(L"C:\\Victim\\secret.txt", "secret");
    Put(L"C:\\Real\\inner\\file.txt");
    // LinkTop is a link as the last step, RealLink is a link as a middle step, and Real\link is a
    // link below a real folder.
    fs::create_directory_symlink(Host(L"C:\\Victim"), Host(L"C:\\LinkTop"));
    fs::create_directory_symlink(Host(L"C:\\Victim"), Host(L"C:\\Real\\link"));
    fs::create_directory_symlink(Host(L"C:\\Real"), Host(L"C:\\RealLink"));
    FolderHandle folder;
    EXPECT_EQ(FolderHandle::Open(L"C:\\LinkTop", folder), ERROR_STOPPED_ON_SYMLINK);
    EXPECT_EQ(FolderHandle::Open(L"C:\\RealLink\\inner", folder), ERROR_STOPPED_ON_SYMLINK);
    EXPECT_EQ(FolderHandle::Open(L"C:\\Real\\link", folder), ERROR_STOPPED_ON_SYMLINK);
    // A file where a folder is expected gives ERROR_DIRECTORY_NAME_INVALID, not a not-found code.
    EXPECT_EQ(FolderHandle::Open(L"C:\\Real\\inner\\file.txt", folder), ERROR_DIRECTORY_NAME_INVALID);
    EXPECT_EQ(FolderHandle::Open(L"C:\\Missing", folder), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(FolderHandle::Open(L"Q:\\", folder), ERROR_PATH_NOT_FOUND);
    // A UNC path is refused as a bad path name rather than looked up.
    EXPECT_EQ(FolderHandle::Open(L"\\\\server\\share", folder), ERROR_BAD_PATHNAME);

    FolderHandle real;
    ASSERT_EQ(FolderHandle::Open(L"C:\\Real", real), ERROR_SUCCESS);
    FolderHandle below;
    EXPECT_EQ(real.OpenFolder(L"link", below), ERROR_STOPPED_ON_SYMLINK);
    // A ".." step is invalid even when it would lead back inside the held folder.
    EXPECT_EQ(real.OpenFolder(L"link\\..\\inner", below), ERROR_INVALID_NAME);
    HANDLE file = INVALID_HANDLE_VALUE;
    fs::create_symlink(Host(L"C:\\Victim\\secret.txt"), Host(L"C:\\Real\\secret.txt"));
    // A file link is refused on open as well, so the victim's bytes cannot be read through it.
    EXPECT_EQ(real.OpenFile(L"secret.txt", GENERIC_READ, FILE_SHARE_READ, file), ERROR_STOPPED_ON_SYMLINK);
    // A link is removed itself.
    EXPECT_EQ(real.Delete(L"secret.txt"), ERROR_SUCCESS);
    EXPECT_EQ(real.Delete(L"link"), ERROR_SUCCESS);
    EXPECT_EQ(ReadHostFile(Host(L"C:\\Victim\\secret.txt")), "secret");
    // symlink_status inspects the entry itself, so a link still standing would be seen even if its
    // target were gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(Host(L"C:\\Real") + "/link")));
}

// The held folder is acted on wherever its path leads meanwhile.
TEST_P(FolderHandleTest, AFolderSwappedForALinkAfterItsOpenChangesNothingOutside) {
    Put(L"C:\\Victim\\a.txt", "victim");
    Put(L"C:\\Install\\a.txt", "installed");
    Put(L"C:\\Install\\sub\\b.txt", "installed");
    Put(L"C:\\Victim\\sub\\b.txt", "victim");
    FolderHandle install;
    ASSERT_EQ(FolderHandle::Open(L"C:\\Install", install), ERROR_SUCCESS);
    // After the open, the real folder is moved aside and a link to Victim takes its old path.
    fs::rename(Host(L"C:\\Install"), Host(L"C:\\Aside"));
    fs::create_directory_symlink(Host(L"C:\\Victim"), Host(L"C:\\Install"));
    // This and every later call act on the held folder, now at Aside, so nothing under Victim
    // changes.
    EXPECT_EQ(install.Delete(L"a.txt"), ERROR_SUCCESS);
    FolderHandle sub;
    ASSERT_EQ(install.OpenFolder(L"sub", sub), ERROR_SUCCESS);
    EXPECT_EQ(sub.Delete(L"b.txt"), ERROR_SUCCESS);
    EXPECT_EQ(install.RemoveFolder(L"sub"), ERROR_SUCCESS);
    EXPECT_EQ(WriteNew(install, L"record", "rec", true), ERROR_SUCCESS);
    EXPECT_EQ(ReadHostFile(Host(L"C:\\Victim\\a.txt")), "victim");
    EXPECT_EQ(ReadHostFile(Host(L"C:\\Victim\\sub\\b.txt")), "victim");
    EXPECT_FALSE(fs::exists(Host(L"C:\\Victim") + "/record"));
    // Aside ends with only "record": a.txt and sub were removed there, and the new file was
    // written there.
    EXPECT_EQ(Names(Host(L"C:\\Aside")), (std::vector<std::string>{"record"}));
}

// A new file replaces a link or a hard link at its name, never writes through it.
TEST_P(FolderHandleTest, ANewFileReplacesALinkAtItsNameAndNeverWritesThroughIt) {
    Put(L"C:\\Victim\\thesis.docx", "the victim's thesis");
    Put(L"C:\\Folder\\keep.txt", "keep");
    const std::string folderHost = Host(L"C:\\Folder");
    fs::create_symlink(Host(L"C:\\Victim\\thesis.docx"), folderHost + "/soft.txt");
    fs::create_hard_link(Host(L"C:\\Victim\\thesis.docx"), folderHost + "/hard.txt");
    FolderHandle folder;
    ASSERT_EQ(FolderHandle::Open(L"C:\\Folder", folder), ERROR_SUCCESS);
    // Without replace, a name taken by a link is refused in its own case and in another.
    EXPECT_EQ(WriteNew(folder, L"soft.txt", "record", false), ERROR_FILE_EXISTS);
    EXPECT_EQ(WriteNew(folder, L"SOFT.TXT", "record", false), ERROR_FILE_EXISTS);
    // With replace, the link is replaced by a plain file; the entry keeps its stored case
    // "soft.txt", as the Names check below shows.
    EXPECT_EQ(WriteNew(folder, L"Soft.txt", "record", true), ERROR_SUCCESS);
    // Replacing the hard link puts a new file at the name, so the victim's link count drops back
    // to 1.
    EXPECT_EQ(WriteNew(folder, L"hard.txt", "record", true), ERROR_SUCCESS);
    EXPECT_EQ(ReadHostFile(Host(L"C:\\Victim\\thesis.docx")), "the victim's thesis");
    EXPECT_FALSE(fs::is_symlink(folderHost + "/soft.txt"));
    EXPECT_EQ(ReadHostFile(folderHost + "/soft.txt"), "record");
    EXPECT_EQ(ReadHostFile(folderHost + "/hard.txt"), "record");
    EXPECT_EQ(fs::hard_link_count(Host(L"C:\\Victim\\thesis.docx")), 1u);

    // An abandoned file leaves what stood at the name, and no temporary name.
    {
        // The file is destroyed at the closing brace without a Commit.
        FolderHandle::NewFile file;
        ASSERT_EQ(folder.BeginFile(file), ERROR_SUCCESS);
        DWORD put = 0;
        ASSERT_TRUE(WriteFile(file.file(), "half", 4, &put, nullptr));
    }
    EXPECT_EQ(ReadHostFile(folderHost + "/keep.txt"), "keep");
    // In either form, no temporary or half-written entry is left behind.
    EXPECT_EQ(Names(folderHost), (std::vector<std::string>{"hard.txt", "keep.txt", "soft.txt"}));

    // A folder or a read-only file is not replaced; nor is a file in use without FILE_SHARE_DELETE.
    fs::create_directory(folderHost + "/folder");
    EXPECT_EQ(WriteNew(folder, L"folder", "x", true), ERROR_ACCESS_DENIED);
    // Owner read only makes keep.txt read-only for the replace attempt; write is restored right
    // after so the sharing check tests one cause at a time.
    fs::permissions(folderHost + "/keep.txt", fs::perms::owner_read);
    EXPECT_EQ(WriteNew(folder, L"keep.txt", "x", true), ERROR_ACCESS_DENIED);
    fs::permissions(folderHost + "/keep.txt", fs::perms::owner_read | fs::perms::owner_write);
    HANDLE held =
        CreateFileW(L"C:\\Folder\\keep.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    // The open handle lacks FILE_SHARE_DELETE, so replacing keep.txt fails while it is held.
    EXPECT_EQ(WriteNew(folder, L"keep.txt", "x", true), ERROR_SHARING_VIOLATION);
    CloseHandle(held);
    EXPECT_EQ(ReadHostFile(folderHost + "/keep.txt"), "keep");
    EXPECT_EQ(Names(folderHost), (std::vector<std::string>{"folder", "hard.txt", "keep.txt", "soft.txt"}));
}

// Full paths stop at MAX_PATH as the Windows calls' do: one character over is refused.
TEST_P(FolderHandleTest, APathOneCharacterOverTheLimitIsRefused) {
    // C:\ + 200 characters + \ : the folder; a name then fills the path to 259 or 260 characters.
    const std::wstring folderPath = L"C:\\" + std::wstring(200, L'f');
    fs::create_directories(Host(folderPath));
    FolderHandle folder;
    ASSERT_EQ(FolderHandle::Open(folderPath, folder), ERROR_SUCCESS);
    // folderPath has 3 + 200 = 203 characters, so room = 259 - 203 - 1 = 55: a 55-character name
    // makes a 259-character path, and 56 makes 260.
    const std::size_t room = 259 - folderPath.size() - 1;
    EXPECT_EQ(WriteNew(folder, std::wstring(room, L'n'), "fits", false), ERROR_SUCCESS);
    EXPECT_EQ(WriteNew(folder, std::wstring(room + 1, L'n'), "over", false), ERROR_FILENAME_EXCED_RANGE);
    // The rename is refused for the target's length even though its source exists.
    EXPECT_EQ(folder.Rename(std::wstring(room, L'n'), folder, std::wstring(room + 1, L'm'), false),
              ERROR_FILENAME_EXCED_RANGE);
    FolderHandle made;
    // Folders stop earlier: folderRoom = 247 - 203 - 1 = 43, so 43 characters give 247 and 44 give
    // 248.
    const std::size_t folderRoom = 247 - folderPath.size() - 1;
    EXPECT_EQ(folder.MakeFolders(std::wstring(folderRoom, L'd'), made), ERROR_SUCCESS);
    EXPECT_EQ(folder.MakeFolders(std::wstring(folderRoom + 1, L'd'), made), ERROR_FILENAME_EXCED_RANGE);
    const std::wstring longest = folderPath + L"\\" + std::wstring(room, L'n');
    // The 55-character file is replaced by a folder of that name, so Open can be tried at 259
    // characters.
    fs::remove(Host(longest));
    fs::create_directories(Host(longest));
    EXPECT_EQ(FolderHandle::Open(longest, made), ERROR_SUCCESS);
    fs::create_directories(Host(longest + L"x"));
    // Open accepts a 259-character folder path, but 260 is refused.
    EXPECT_EQ(FolderHandle::Open(longest + L"x", made), ERROR_FILENAME_EXCED_RANGE);
}

// A FIFO or socket among the entries is listed, never opened, and removed by name.
TEST_P(FolderHandleTest, AFifoOrSocketAmongTheEntriesNeverBlocks) {
    const std::string host = Host(L"C:\\Odd");
    fs::create_directories(host);
    ASSERT_EQ(::mkfifo((host + "/pipe").c_str(), 0644), 0);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = host + "/socket";
    // Checked before strcpy, since sun_path has a fixed size.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    FolderHandle folder;
    ASSERT_EQ(FolderHandle::Open(L"C:\\Odd", folder), ERROR_SUCCESS);
    std::vector<FolderEntry> entries;
    ASSERT_EQ(folder.List(entries), ERROR_SUCCESS);
    ASSERT_EQ(entries.size(), 2u);
    // Neither the FIFO nor the socket is a file or a folder, so both are listed as Kind::Other.
    for (const FolderEntry& entry : entries) EXPECT_EQ(entry.kind, FolderEntry::Kind::Other) << entry.hostName;
    // Opening a FIFO for reading blocks with no writer, so an open that reached it would blow the
    // two-second bound below.
    const auto started = std::chrono::steady_clock::now();
    for (const wchar_t* name : {L"pipe", L"socket"}) {
        HANDLE file = INVALID_HANDLE_VALUE;
        EXPECT_EQ(folder.OpenFile(name, GENERIC_READ, FILE_SHARE_READ, file), ERROR_ACCESS_DENIED);
        EXPECT_EQ(folder.OpenFile(name, GENERIC_WRITE, 0, file), ERROR_ACCESS_DENIED);
        // A commit without replace treats the FIFO or socket as a taken name.
        EXPECT_EQ(WriteNew(folder, name, "x", false), ERROR_FILE_EXISTS);
        EXPECT_EQ(folder.Delete(name), ERROR_SUCCESS);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    EXPECT_TRUE(Names(host).empty());
    ::close(listener);
}

// Renames: without replacing, an entry in any case refuses; a case-only rename renames.
TEST_P(FolderHandleTest, RenamesRefuseATwinAtomicallyAndTakeANewCase) {
    Put(L"C:\\Folder\\readme.txt", "readme");
    Put(L"C:\\Folder\\Other.txt", "other");
    Put(L"C:\\Second\\keep.txt", "keep");
    FolderHandle folder;
    FolderHandle second;
    ASSERT_EQ(FolderHandle::Open(L"C:\\Folder", folder), ERROR_SUCCESS);
    ASSERT_EQ(FolderHandle::Open(L"C:\\Second", second), ERROR_SUCCESS);
    EXPECT_EQ(folder.Rename(L"readme.txt", folder, L"OTHER.TXT", false), ERROR_ALREADY_EXISTS);
    // A case-only rename succeeds because the only twin is the entry itself, and the new case is
    // stored.
    EXPECT_EQ(folder.Rename(L"readme.txt", folder, L"ReadMe.TXT", false), ERROR_SUCCESS);
    EXPECT_EQ(Names(Host(L"C:\\Folder")), (std::vector<std::string>{"Other.txt", "ReadMe.TXT"}));
    // "readme.txt" still finds "ReadMe.TXT"; with replace set, it takes the case "README.txt".
    EXPECT_EQ(folder.Rename(L"readme.txt", folder, L"README.txt", true), ERROR_SUCCESS);
    EXPECT_EQ(Names(Host(L"C:\\Folder")), (std::vector<std::string>{"Other.txt", "README.txt"}));
    EXPECT_EQ(folder.Rename(L"readme.txt", second, L"KEEP.TXT", false), ERROR_ALREADY_EXISTS);
    // Across folders, replace overwrites keep.txt under its stored lower-case name with readme's
    // bytes.
    EXPECT_EQ(folder.Rename(L"readme.txt", second, L"KEEP.TXT", true), ERROR_SUCCESS);
    EXPECT_EQ(Names(Host(L"C:\\Second")), (std::vector<std::string>{"keep.txt"}));
    EXPECT_EQ(ReadHostFile(Host(L"C:\\Second\\keep.txt")), "readme");
    // A missing source gives ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(folder.Rename(L"missing", folder, L"x", false), ERROR_FILE_NOT_FOUND);
}

// A process stopped while it holds an entry without sharing deleting keeps
// that entry, and one stopped while it holds a host program's flock of
// another keeps nothing: neither is waited for.
TEST_P(FolderHandleTest, AStoppedProcessHoldingAnEntryKeepsOnlyThatEntryAndIsNotWaitedFor) {
    Put(L"C:\\Folder\\held.txt", "held");
    Put(L"C:\\Folder\\flocked.txt", "flocked");
    Put(L"C:\\Folder\\free.txt", "free");
    const std::string flocked = Host(L"C:\\Folder\\flocked.txt");
    int ready[2];
    // The pipe lets the parent wait until the child holds both files.
    ASSERT_EQ(::pipe(ready), 0);
    // The child opens held.txt without FILE_SHARE_DELETE and flocks flocked.txt, writes one byte,
    // then stops itself with SIGSTOP, keeping both held.
    const pid_t holder = ::fork();
    if (holder == 0) {
        HANDLE file =
            CreateFileW(L"C:\\Folder\\held.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        const int fd = ::open(flocked.c_str(), O_RDONLY);
        if (file == INVALID_HANDLE_VALUE || fd < 0 || ::flock(fd, LOCK_EX) != 0 || ::write(ready[1], "x", 1) != 1)
            ::_exit(1);
        ::raise(SIGSTOP);
        ::_exit(0);
    }
    char byte = 0;
    // The parent blocks here until the child reports both holds taken.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    FolderHandle folder;
    ASSERT_EQ(FolderHandle::Open(L"C:\\Folder", folder), ERROR_SUCCESS);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(folder.Delete(L"held.txt"), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(WriteNew(folder, L"held.txt", "new", true), ERROR_SHARING_VIOLATION);
    // A flock is advisory and does not keep the entry from being deleted.
    EXPECT_EQ(folder.Delete(L"flocked.txt"), ERROR_SUCCESS);
    EXPECT_EQ(folder.Delete(L"free.txt"), ERROR_SUCCESS);
    // Neither the refusals nor the deletions waited on the stopped child.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    // After the child is killed and reaped, only held.txt remains, with its bytes intact.
    EXPECT_EQ(Names(Host(L"C:\\Folder")), (std::vector<std::string>{"held.txt"}));
    EXPECT_EQ(ReadHostFile(Host(L"C:\\Folder\\held.txt")), "held");
}

// A folder mounted at a name belongs to another drive: it is neither opened nor walked into.
TEST_P(FolderHandleTest, AMountPointIsNeverEntered) {
    // The placeholder makes C:\Tree\mnt exist as a folder to mount over.
    Put(L"C:\\Tree\\mnt\\placeholder");
    const std::string outside = machine.machine().Root() + "/outside";
    fs::create_directories(outside);
    WriteHostFile(outside + "/precious.txt", "precious");
    std::string why;
    // Runs the lambda with outside bind-mounted at mnt and returns its code; each nonzero code
    // names the check that failed. An empty result, with the reason in why, means the mount could
    // not be made.
    std::optional<int> result = testsupport::RunWithBindMount(
        outside, Host(L"C:\\Tree\\mnt"),
        [&] {
            FolderHandle tree;
            FolderHandle mounted;
            if (FolderHandle::Open(L"C:\\Tree", tree) != ERROR_SUCCESS) return 1;
            // Both the step into the mount and an Open whose path ends there give
            // ERROR_NOT_SAME_DEVICE.
            if (tree.OpenFolder(L"mnt", mounted) != ERROR_NOT_SAME_DEVICE) return 2;
            if (FolderHandle::Open(L"C:\\Tree\\mnt", mounted) != ERROR_NOT_SAME_DEVICE) return 3;
            HANDLE file = INVALID_HANDLE_VALUE;
            // If Open did succeed, reading precious.txt through the mount counts as a failure.
            if (FolderHandle::Open(L"C:\\Tree\\mnt", mounted) == ERROR_SUCCESS &&
                mounted.OpenFile(L"precious.txt", GENERIC_READ, FILE_SHARE_READ, file) == ERROR_SUCCESS)
                return 4;
            return 0;
        },
        why);
    if (!result) GTEST_SKIP() << "no private mount namespace here: " << why;
    EXPECT_EQ(*result, 0);
    EXPECT_EQ(ReadHostFile(outside + "/precious.txt"), "precious");
}

// Three of the four combinations run; the step walk with unnamed files is not among the values.
INSTANTIATE_TEST_SUITE_P(KernelForms, FolderHandleTest,
                         ::testing::Values(Forms{true, true}, Forms{false, false}, Forms{true, false}),
                         [](const ::testing::TestParamInfo<Forms>& info) { return FormsName(info.param); });

}  // namespace
