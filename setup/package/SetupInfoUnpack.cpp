/*
 * Unpacks a product package into its install folder. UnpackPackage and UnpackPackageWithLimit hand
 * the work to an Unpack object. Its Run opens the package, finds the record through the offset at
 * byte 32 and settles the install folder. It then checks the payload and uninstaller regions
 * against the file's length and extracts the 7z payload, either from a memory buffer or from a
 * temporary archive copy. With writeUninstaller it then writes uninstall.exe and its ".bin" record
 * copy. Each failure sets the process-wide last error; past the null-path check a failure event
 * also goes to the caller's callback.
 */
#include "setup/package/SetupInfoUnpack.h"

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <limits>
#include <memory>
#include <new>
#include <string>

#include "formats/sevenzip/C7ZOperator.h"
#include "platform/files/FileSystem.h"
#include "setup/package/SetupInfoBlock.h"
#include "setup/package/SetupInfoErrors.h"
#include "setup/package/SetupInfoFile.h"
#include "util/Folders.h"
#include "util/JFile.h"
#include "util/Log.h"
#include "util/OsmPaths.h"
#include "util/ShellPaths.h"
#include "util/StringConvert.h"

namespace {

// These are the callback's first argument. A failure event carries kUnpackSetupFileError as its
// value, or kUnpackDirWriteError when the install folder is at fault.
constexpr int kEventStarted = 0;
constexpr int kEventDone = 1;
constexpr int kEventFailed = 2;

// A zeroed buffer of `size` bytes, or null when it cannot be had.
std::unique_ptr<unsigned char[]> Allocate(std::uint64_t size) {
    // The buffer holds size + 1 zeroed bytes, so the check keeps that + 1 from overflowing size_t.
    // With nothrow, a failed allocation gives null instead of throwing, and callers report it as
    // kUnpackMallocError.
    if (size > std::numeric_limits<std::size_t>::max() - 1) return nullptr;
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[static_cast<std::size_t>(size) + 1]);
    if (buffer) std::memset(buffer.get(), 0, static_cast<std::size_t>(size) + 1);
    return buffer;
}

// Reads exactly `size` bytes at `offset` (the size fits an int here: the
// callers read at most one chunk or a region already checked against it).
bool ReadExactly(JFile& file, std::int64_t offset, unsigned char* buffer, std::uint64_t size) {
    // One seek, then reads of at most kUnpackCopyChunk bytes each, so every count fits an int. A
    // short read of any piece fails the whole. Example: 2.5 chunks are read as a chunk, a chunk,
    // then half a chunk.
    if (file.Seek(offset, SEEK_SET) != 0) return false;
    std::uint64_t done = 0;
    while (done < size) {
        const std::uint64_t step = std::min<std::uint64_t>(size - done, kUnpackCopyChunk);
        const int got = file.Read(buffer + done, static_cast<int>(step));
        if (got != static_cast<int>(step)) return false;
        done += step;
    }
    return true;
}

// Whether the record's folder name is one plain folder name: not empty, no
// drive, no separator, and not a "." or ".." step (Windows drops trailing dots
// and blanks, so ". ." or "..." count as such a step too).
bool IsPlainFolderName(const std::wstring& name) {
    // Examples: "App" passes. "a\b", "x/y" and "C:" fail on a character. "", "..", "..." and ". ."
    // fail because no character other than a dot or blank remains.
    if (name.find_first_of(L"\\/:") != std::wstring::npos) return false;
    return name.find_first_not_of(L". ") != std::wstring::npos;
}

// Carries the caller's callback through one unpack and holds the steps that share it.
class Unpack {
public:
    Unpack(EventCallback callback) : m_callback(std::move(callback)) {}

    void Send(int event, int value) {
        // The third argument is always null here.
        if (m_callback) m_callback(event, value, nullptr);
    }
    // Stores the last error first, then sends the generic failure event; the extraction paths and
    // Run's later checks all return through here.
    HRESULT Fail(int lastError) {
        SetUnpackLastError(lastError);
        Send(kEventFailed, kUnpackSetupFileError);
        return E_FAIL;
    }
    // Logs the folder and the 7z layer's error text before failing with kUnpackUnzipFileError.
    HRESULT UnzipFailed(const std::string& folder, const std::string& error) {
        WriteLog("Failed unpack file.\n");
        WriteLog("Install path %s.\n", folder.c_str());
        WriteLog("UnZip error :%s.\n", error.c_str());
        return Fail(kUnpackUnzipFileError);
    }

    // Payload in memory, handed to the front-end.
    HRESULT FromMemory(JFile& package, const SetupInfoBlock& record, const std::string& folder, bool removeTempFolder) {
        WriteLog("Unpack file use buffer.\n");
        // Run takes this path only when the payload is no larger than the memory limit, and has
        // already checked that its region lies inside the package.
        std::unique_ptr<unsigned char[]> buffer = Allocate(static_cast<std::uint64_t>(record.m_payloadSize));
        if (!buffer) return Fail(kUnpackMallocError);
        if (!ReadExactly(package, record.m_payloadOffset, buffer.get(),
                         static_cast<std::uint64_t>(record.m_payloadSize)))
            return Fail(kUnpackReadFileError);
        WriteLog("Buffer Info: Start(%d), size(%d), pBuffer(%08X).\n", static_cast<int>(record.m_payloadOffset),
                 static_cast<int>(record.m_payloadSize),
                 static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(buffer.get())));
        C7ZOperator unpacker;
        unpacker.SetEventCallback(m_callback);
        WriteLog("Begin unpack file.\n");
        std::string error;
        // The extractor gets the same callback, so its own events reach the caller too.
        // removeTempFolder is passed on only along this path.
        if (!unpacker.ExtractFromMemory(buffer.get(), static_cast<std::size_t>(record.m_payloadSize), folder.c_str(),
                                        nullptr, error, removeTempFolder))
            return UnzipFailed(folder, error);
        WriteLog("Finish unpack file.\n");
        return S_OK;
    }

    // A payload too large for memory: copied to a temporary archive first.
    HRESULT FromTemporaryArchive(JFile& package, const SetupInfoBlock& record, const std::string& folder) {
        WriteLog("Unpack file use File.\n");
        // Only one chunk is held at a time; the payload streams through it into the archive file.
        std::unique_ptr<unsigned char[]> chunk = Allocate(kUnpackCopyChunk);
        if (!chunk) return Fail(kUnpackMallocError);
        // A fresh folder, created atomically, that no other run shares.
        char temp[MAX_PATH] = {};
        // This failure leaves -1 as the last error, which has no name, so GetUnpackErrorName
        // reports "-1".
        if (!libutilosm::MakeTempFolder(temp)) {
            WriteLog("Open file 7z error %d.\n", -1);
            return Fail(-1);
        }
        const std::wstring tempFolder = AnsiToWideString(temp);
        const std::string archive = std::string(temp) + "7ZFile.7z";
        HRESULT result = S_OK;
        {
            JFile target;
            if (!target.Open(AnsiToWideString(archive).c_str(), JFILE_WRITE | JFILE_BINARY)) {
                // The temporary folder is removed before failing. The file layer's own open error
                // becomes the last error, so its report name is its decimal text.
                DeleteDirectoryTree(tempFolder.c_str());
                WriteLog("Open file 7z error %d.\n", target.GetError());
                return Fail(target.GetError());
            }
            std::uint64_t copied = 0;
            const auto size = static_cast<std::uint64_t>(record.m_payloadSize);
            // The loop stops after the first failed piece. The last error tells a failed read
            // (kUnpackReadFileError) from a failed write (kUnpackUnzipFileError), and Fail below
            // stores that same code again as it sends the event.
            while (copied < size && result == S_OK) {
                const std::uint64_t n = std::min<std::uint64_t>(kUnpackCopyChunk, size - copied);
                // Each piece is zeroed before it is read, so a read that fails partway leaves none
                // of the previous piece behind.
                std::memset(chunk.get(), 0, static_cast<std::size_t>(n));
                if (!ReadExactly(package, record.m_payloadOffset + static_cast<std::int64_t>(copied), chunk.get(), n)) {
                    result = E_FAIL;
                    SetUnpackLastError(kUnpackReadFileError);
                } else if (target.Write(chunk.get(), static_cast<int>(n)) != static_cast<int>(n)) {
                    result = E_FAIL;
                    SetUnpackLastError(kUnpackUnzipFileError);
                }
                copied += n;
            }
        }
        // By this point the target file's scope has ended, so the archive is written out before it
        // is deleted or extracted; the chunk is released so it is not held through extraction.
        chunk.reset();
        if (result != S_OK) {
            const int code = GetUnpackLastError();
            DeleteDirectoryTree(tempFolder.c_str());
            return Fail(code);
        }
        C7ZOperator unpacker;
        unpacker.SetEventCallback(m_callback);
        WriteLog("Begin unpack file.\n");
        std::string error;
        const bool ok = unpacker.ExtractFromFile(archive.c_str(), folder.c_str(), nullptr, error);
        // The temporary folder and its archive are removed whether or not extraction succeeded.
        DeleteDirectoryTree(tempFolder.c_str());
        if (!ok) return UnzipFailed(folder, error);
        WriteLog("Finish unpack file.\n");
        return S_OK;
    }

    // Steps run in order: open, record, install folder, payload and uninstaller region checks,
    // extraction, then the uninstaller files. Every region check comes before anything is
    // allocated or extracted.
    HRESULT Run(const wchar_t* packagePath, const wchar_t* installFolder, bool removeTempFolder, bool writeUninstaller,
                std::int64_t memoryLimit) {
        // The started event goes out before anything is opened, so even an open failure follows
        // it.
        Send(kEventStarted, 0);
        JFile package;
        if (!package.Open(packagePath, JFILE_READ | JFILE_BINARY)) {
            const int code = package.GetError();
            Send(kEventFailed, kUnpackSetupFileError);
            SetUnpackLastError(code);
            WriteLog("Open file error %d.\n", code);
            return E_FAIL;
        }
        // The same chain as ReadRecord: the 8-byte offset at byte 32 must lie in the file, then
        // the 4096-byte record at that offset, and && stops at the first failure. recordOffset
        // starts at -1, so the log shows -1 when the offset was never read.
        const std::uint64_t length = package.GetSize();
        std::int64_t recordOffset = -1;
        SetupInfoBlock record;
        const bool recordInside =
            RegionInsideFile(kRecordOffsetPosition, sizeof(recordOffset), length) &&
            ReadExactly(package, kRecordOffsetPosition, reinterpret_cast<unsigned char*>(&recordOffset),
                        sizeof(recordOffset)) &&
            RegionInsideFile(recordOffset, kSetupInfoBlockSize, length) &&
            ReadExactly(package, recordOffset, reinterpret_cast<unsigned char*>(&record), kSetupInfoBlockSize);
        if (!recordInside) {
            SetUnpackLastError(kUnpackOffsetError);
            Send(kEventFailed, kUnpackSetupFileError);
            WriteLog("Offset error %d  Offset - %d  file length- %d.\n", kUnpackOffsetError,
                     static_cast<int>(recordOffset), static_cast<int>(length));
            return E_FAIL;
        }

        std::wstring folder;
        if (installFolder != nullptr) {
            // A folder path that does not fit is refused whole, never cut.
            if (std::wcslen(installFolder) >= MAX_PATH) {
                WriteLog("UnpackPackage: path longer than %d characters: %s\n", MAX_PATH - 1,
                         WideToAnsiString(installFolder).c_str());
                SetUnpackLastError(kUnpackDirWriteError);
                Send(kEventFailed, kUnpackDirWriteError);
                return E_FAIL;
            }
            // The result is not checked here; the PathIsDirectoryW test below decides whether the
            // folder is usable.
            CreateDirectoryPath(installFolder);
            folder = installFolder;
            // The path is published as soon as it is known, before the folder is tested, so it can
            // be read even after a later failure.
            SetUnpackedInstallPath(folder);
            WriteLog("StrCpyW lpszProgram. \n");
        } else {
            wchar_t path[MAX_PATH] = {};
            // The name comes from the package's untrusted record. It must be one plain folder name
            // before it is joined under Program Files, and the record's 64-bit flag goes to
            // MakeProgramFilesPath with it.
            const std::wstring name = AnsiToWideString(ReadText(record.m_installFolderName));
            if (!IsPlainFolderName(name)) {
                WriteLog("Install folder name refused: %s.\n", ReadText(record.m_installFolderName).c_str());
                SetUnpackLastError(kUnpackDirWriteError);
                Send(kEventFailed, kUnpackDirWriteError);
                return E_FAIL;
            }
            MakeProgramFilesPath(path, name.c_str(), true, record.m_is64Bit != 0);
            folder = path;
            SetUnpackedInstallPath(folder);
            WriteLog("GetProgramPath lpszProgram. \n");
        }
        const std::string folderAnsi = WideToAnsiString(folder);
        WriteLog("lpszProgram path :%s \n", folderAnsi.c_str());
        // Either way the folder must exist by now; an empty path also fails here.
        if (folder.empty() || !PathIsDirectoryW(folder.c_str())) {
            SetUnpackLastError(kUnpackDirWriteError);
            Send(kEventFailed, kUnpackDirWriteError);
            return E_FAIL;
        }
        // Example: payload offset 5000 and size 2000000 in a 1000000-byte package fail with
        // kUnpackReadFileError before any buffer is allocated.
        if (!RegionInsideFile(record.m_payloadOffset, record.m_payloadSize, length)) return Fail(kUnpackReadFileError);
        // The uninstaller is written from a buffer of its size: a region that
        // the package does not hold asks for memory it has no right to.
        if (writeUninstaller && !RegionInsideFile(record.m_uninstallerOffset, record.m_uninstallerSize, length))
            return Fail(kUnpackMallocError);

        // A payload exactly memoryLimit bytes long still goes to memory; one byte more goes
        // through the temporary archive.
        const HRESULT unpacked = record.m_payloadSize <= memoryLimit
                                     ? FromMemory(package, record, folderAnsi, removeTempFolder)
                                     : FromTemporaryArchive(package, record, folderAnsi);
        if (unpacked != S_OK) return unpacked;

        if (writeUninstaller) {
            // An empty result from JoinPathOrLog fails with kUnpackDirWriteError.
            const std::wstring target = JoinPathOrLog("UnpackPackage", folder, L"uninstall.exe");
            if (target.empty()) return Fail(kUnpackDirWriteError);
            // The size was checked against the package before extraction, so this allocation is
            // bounded by the package's length.
            std::unique_ptr<unsigned char[]> image = Allocate(record.m_uninstallerSize);
            if (!image) return Fail(kUnpackMallocError);
            ReadExactly(package, record.m_uninstallerOffset, image.get(), record.m_uninstallerSize);
            package.Close();
            WriteLog("Write uninstall file.\n");
            {
                JFile out;
                if (out.Open(target.c_str(), JFILE_WRITE | JFILE_BINARY))
                    out.Write(image.get(), static_cast<int>(record.m_uninstallerSize));
            }
            WriteLog("Write uninstall bin.\n");
            // The record is written beside the uninstaller as uninstall.exe.bin, as a bare
            // 4096-byte record file of the kind ReadInfoFile reads.
            WriteInfoFile((target + L".bin").c_str(), record);
        }
        // The done event is sent only after every step, with or without writeUninstaller.
        Send(kEventDone, 0);
        return S_OK;
    }

private:
    EventCallback m_callback;
};

}  // namespace

HRESULT UnpackPackageWithLimit(const wchar_t* packagePath, EventCallback callback, const wchar_t* installFolder,
                               bool removeTempFolder, bool writeUninstaller, std::int64_t memoryLimit) {
    // A null path sets kUnpackPointNull but sends no event, because no Unpack, and so no callback,
    // is in play yet.
    if (packagePath == nullptr) {
        SetUnpackLastError(kUnpackPointNull);
        return E_POINTER;
    }
    Unpack unpack(std::move(callback));
    return unpack.Run(packagePath, installFolder, removeTempFolder, writeUninstaller, memoryLimit);
}

HRESULT UnpackPackage(const wchar_t* packagePath, EventCallback callback, const wchar_t* installFolder,
                      bool removeTempFolder, bool writeUninstaller) {
    // kUnpackMemoryLimit is the threshold between extracting from memory and extracting through a
    // temporary archive.
    return UnpackPackageWithLimit(packagePath, std::move(callback), installFolder, removeTempFolder, writeUninstaller,
                                  kUnpackMemoryLimit);
}
