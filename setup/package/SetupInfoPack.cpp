/*
 * Builds a package file from an uninstaller image held in memory and a 7z payload file.
 * PackPackage opens both files and hands them to WritePackage. WritePackage fills the record's
 * offsets, sizes and MD5 digest, then writes the head, the record, the image and the payload in
 * that order. The payload is streamed in 1 MiB chunks and never held whole. If any step fails, the
 * partly written package is deleted.
 */
#include "setup/package/SetupInfoPack.h"

#include <cstdio>
#include <limits>

#include "platform/files/FileSystem.h"
#include "util/JFile.h"
#include "util/Md5.h"

namespace {

constexpr int kCopyChunk = 1 << 20;

bool Write(JFile& file, const void* data, std::uint64_t size) {
    // JFile::Write takes an int count, so a larger size fails the pack rather than being cut.
    return size <= static_cast<std::uint64_t>(std::numeric_limits<int>::max()) &&
           file.Write(data, static_cast<int>(size)) == static_cast<int>(size);
}

bool WritePackage(JFile& package, JFile& payload, const std::vector<unsigned char>& uninstaller,
                  SetupInfoBlock& record) {
    const std::uint64_t payloadSize = payload.GetSize();
    // A payload whose size could not be had fails here. So does an image too large for the
    // record's 32-bit size field.
    if (payloadSize == std::numeric_limits<std::uint64_t>::max() ||
        uninstaller.size() > std::numeric_limits<std::uint32_t>::max())
        return false;
    // Example: the image starts at 64 + 4096 = 4160; a 200000-byte image puts the payload at
    // 204160.
    record.m_uninstallerOffset = kPackageHeadSize + static_cast<std::int64_t>(kSetupInfoBlockSize);
    record.m_uninstallerSize = static_cast<std::uint32_t>(uninstaller.size());
    record.m_payloadOffset = record.m_uninstallerOffset + static_cast<std::int64_t>(uninstaller.size());
    record.m_payloadSize = static_cast<std::int64_t>(payloadSize);
    Md5 md5;
    md5.Digest(uninstaller.data(), uninstaller.size(), record.m_uninstallerDigest);

    // The head starts with the text "PKG" and a zero; its other bytes stay zero.
    unsigned char head[kPackageHeadSize] = {'P', 'K', 'G', 0};
    const std::int64_t recordOffset = kPackageHeadSize;
    static_assert(kPackageHeadSize >= 40);
    // Little-endian, byte i taking bits 8i and up, so bytes 32 to 39 hold 64 and then seven zeros,
    // which is where ReadRecord looks for the record.
    for (int i = 0; i < 8; ++i) head[32 + i] = static_cast<unsigned char>(recordOffset >> (8 * i));
    // The write order must match the offsets just stored in the record.
    if (!Write(package, head, sizeof(head)) || !Write(package, &record, kSetupInfoBlockSize) ||
        !Write(package, uninstaller.data(), uninstaller.size()))
        return false;
    std::vector<unsigned char> chunk(kCopyChunk);
    std::uint64_t copied = 0;
    while (copied < payloadSize) {
        const int count = static_cast<int>(std::min<std::uint64_t>(kCopyChunk, payloadSize - copied));
        // A short read of the payload fails the pack rather than leaving a shorter payload than
        // the record states.
        if (payload.Read(chunk.data(), count) != count || !Write(package, chunk.data(), count)) return false;
        copied += static_cast<std::uint64_t>(count);
    }
    return true;
}

}  // namespace

HRESULT PackPackage(const wchar_t* packagePath, const std::vector<unsigned char>& uninstaller,
                    const wchar_t* payloadPath, SetupInfoBlock record) {
    // The record is taken by value, so the offsets and digest filled in never reach the caller's
    // copy.
    if (packagePath == nullptr || payloadPath == nullptr) return E_POINTER;
    JFile payload;
    if (!payload.Open(payloadPath, JFILE_READ | JFILE_BINARY)) return E_FAIL;
    bool written = false;
    {
        JFile package;
        // If the package cannot be opened, the function returns without deleting anything.
        if (!package.Open(packagePath, JFILE_WRITE | JFILE_BINARY)) return E_FAIL;
        written = WritePackage(package, payload, uninstaller, record);
    }
    // The inner scope has already ended the package's JFile before DeleteFileW runs on its path.
    if (!written) {
        DeleteFileW(packagePath);
        return E_FAIL;
    }
    return S_OK;
}
