// A small program that the process, registry and shared-memory tests start as
// a real child process. It runs on the machine its parent passes on.
//   args <out file> <argument>...   writes "elevated=0|1" and each argument on a line
//   cmdline <out file> <argument>...  writes GetCommandLineW as UTF-8
//   exit <code>                     ends with that exit code
//   sleep <milliseconds>            waits, then ends with 0
//   orphan <out file> <ms> [program]  starts "sleep <ms>" (of the program, else of itself),
//                                   writes its process id, ends
//   shm <name> <text> [go]          writes the text into the named mapping (once the file
//                                   go exists, when given)
//   shmhold <name> <text>           writes the text into the named mapping and keeps it open until ended
//   regget <sub-key> <value> <out>  writes the HKCU REG_SZ value to a file (exit 2 when missing)
//   regloop                         rewrites a 64 KiB HKCU value until ended
//   open <path> <r|w|rw> <share>    opens the file (share: FILE_SHARE_* bits in decimal); ends with 0
//                                   or the last error
//   mutex <name> [go]               creates the named mutex (once the file go exists, when
//                                   given); ends with 0 when new, 1 when it existed
//   delete <path>                   DeleteFileW; ends with 0 or the last error
//   holdnames <host folder> <ready>  takes the folder's name lock (as a create does), writes
//                                   the host file <ready> and stops itself (SIGSTOP) holding it
//   flock <ready> <ms> <host path>...  takes a host flock of each file (as any program may),
//                                   writes the host file <ready>, waits, then ends
//   names <folder> <own> <other> <n> <out>
//                                   waits for <folder>\go, makes "<own><i>" for i < n with
//                                   CREATE_NEW, writes <folder>\done-<own>, waits for
//                                   <folder>\done-<other>, looks up "<OTHER><i>" (in upper
//                                   case) and writes "<made> <missed>" to <out> (a host path)
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/HostPaths.h"
#include "platform/Win32.h"
#include "platform/base/Machine.h"

namespace {

std::wstring Wide(const char* text) { return platform::Utf8ToUtf16(text); }

int Args(int argc, char** argv) {
    std::ofstream out(argv[2], std::ios::binary);
    out << "elevated=" << (platform::Machine::Current().Profile().elevated ? 1 : 0) << "\n";
    for (int i = 3; i < argc; ++i) out << argv[i] << "\n";
    return out ? 0 : 1;
}

int Orphan(int argc, char** argv) {
    wchar_t path[MAX_PATH] = {};
    if (GetModuleFileNameExW(GetCurrentProcess(), nullptr, path, MAX_PATH) == 0) return 3;
    const std::wstring program = argc >= 5 ? Wide(argv[4]) : std::wstring(path);
    std::wstring command = L"\"" + program + L"\" sleep " + Wide(argv[3]);
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info))
        return 4;
    std::ofstream out(argv[2]);
    out << info.dwProcessId << "\n";
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
    return 0;
}

// True once the file exists (bounded by 20 s).
bool AwaitFile(const std::wstring& path) {
    for (int i = 0; i < 2000; ++i) {
        if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// A test that traces the child starts it with a go file, so that the call
// it traces is still to come when it has the child in hand.
bool AwaitGo(const char* go) { return go == nullptr || AwaitFile(Wide(go)); }

int SharedText(char** argv) {
    if (!AwaitGo(argv[4])) return 4;
    HANDLE mapping = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, Wide(argv[2]).c_str());
    if (mapping == nullptr) return 2;
    char* view = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    if (view == nullptr) return 3;
    std::memcpy(view, argv[3], std::strlen(argv[3]) + 1);
    UnmapViewOfFile(view);
    CloseHandle(mapping);
    return 0;
}

int HoldSharedText(char** argv) {
    HANDLE mapping = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, Wide(argv[2]).c_str());
    if (mapping == nullptr) return 2;
    char* view = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    if (view == nullptr) return 3;
    std::memcpy(view, argv[3], std::strlen(argv[3]) + 1);
    std::this_thread::sleep_for(std::chrono::seconds(30));
    return 0;
}

int RegGet(char** argv) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, argv[2], 0, KEY_READ, &key) != ERROR_SUCCESS) return 2;
    char buffer[512] = {};
    DWORD size = sizeof buffer - 1;
    LONG result = RegQueryValueExA(key, argv[3], nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS) return 2;
    std::ofstream out(argv[4], std::ios::binary);
    out << buffer;
    return out ? 0 : 1;
}

int RegLoop() {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\LoopTest", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return 2;
    std::vector<BYTE> block(65536);
    for (unsigned round = 1;; ++round) {
        std::memset(block.data(), static_cast<int>(round & 0xFF), block.size());
        if (RegSetValueExA(key, "Block", 0, REG_BINARY, block.data(), static_cast<DWORD>(block.size())) != 0) return 3;
    }
}

int OpenFile(char** argv) {
    std::string access = argv[3];
    DWORD rights = (access.find('r') != std::string::npos ? GENERIC_READ : 0) |
                   (access.find('w') != std::string::npos ? GENERIC_WRITE : 0);
    HANDLE file = CreateFileW(Wide(argv[2]).c_str(), rights, static_cast<DWORD>(std::atoi(argv[4])), nullptr,
                              OPEN_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return static_cast<int>(GetLastError() & 0xFF);
    CloseHandle(file);
    return 0;
}

int Names(char** argv) {
    const std::wstring folder = Wide(argv[2]);
    const std::wstring own = Wide(argv[3]);
    const std::wstring other = Wide(argv[4]);
    const int count = std::atoi(argv[5]);
    if (!AwaitFile(folder + L"\\go")) return 2;
    int made = 0;
    for (int i = 0; i < count; ++i) {
        HANDLE file = CreateFileW((folder + L"\\" + own + std::to_wstring(i)).c_str(), GENERIC_WRITE, 0, nullptr,
                                  CREATE_NEW, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) continue;
        ++made;
        CloseHandle(file);
    }
    CloseHandle(CreateFileW((folder + L"\\done-" + own).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
    if (!AwaitFile(folder + L"\\done-" + other)) return 3;
    std::wstring upper = other;
    for (wchar_t& c : upper) c = platform::FoldCase(c);
    int missed = 0;
    for (int i = 0; i < count; ++i)
        missed += GetFileAttributesW((folder + L"\\" + upper + std::to_wstring(i)).c_str()) == INVALID_FILE_ATTRIBUTES;
    std::ofstream out(argv[6]);
    out << made << " " << missed << "\n";
    return out ? 0 : 1;
}

int HostFlocks(int argc, char** argv) {
    std::vector<int> files;
    for (int i = 4; i < argc; ++i) {
        int fd = ::open(argv[i], O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0) return 2;
        files.push_back(fd);
    }
    std::ofstream(argv[2]) << "locked";
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[3])));
    for (int fd : files) ::close(fd);
    return 0;
}

int HoldNames(char** argv) {
    platform::NameCreation names(std::string(argv[2]) + "/held-name");
    if (!names.held()) return 2;
    std::ofstream(argv[3]) << "held";
    ::raise(SIGSTOP);
    return 0;
}

int Mutex(char** argv) {
    if (!AwaitGo(argv[3])) return 4;
    HANDLE mutex = CreateMutexW(nullptr, FALSE, Wide(argv[2]).c_str());
    if (mutex == nullptr) return 2;
    return GetLastError() == ERROR_ALREADY_EXISTS ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "args" && argc >= 3) return Args(argc, argv);
    if (mode == "cmdline" && argc >= 3) {
        std::ofstream out(argv[2], std::ios::binary);
        out << platform::Utf16ToUtf8(GetCommandLineW());
        return out ? 0 : 1;
    }
    if (mode == "exit" && argc >= 3) return std::atoi(argv[2]);
    if (mode == "sleep" && argc >= 3) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[2])));
        return 0;
    }
    if (mode == "orphan" && argc >= 4) return Orphan(argc, argv);
    if (mode == "shm" && argc >= 4) return SharedText(argv);
    if (mode == "shmhold" && argc >= 4) return HoldSharedText(argv);
    if (mode == "regget" && argc >= 5) return RegGet(argv);
    if (mode == "regloop") return RegLoop();
    if (mode == "open" && argc >= 5) return OpenFile(argv);
    if (mode == "mutex" && argc >= 3) return Mutex(argv);
    if (mode == "flock" && argc >= 5) return HostFlocks(argc, argv);
    if (mode == "holdnames" && argc >= 4) return HoldNames(argv);
    if (mode == "names" && argc >= 7) return Names(argv);
    if (mode == "delete" && argc >= 3) return DeleteFileW(Wide(argv[2]).c_str()) ? 0 : static_cast<int>(GetLastError());
    return 100;
}
