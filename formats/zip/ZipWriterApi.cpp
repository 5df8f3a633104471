/*
 * Puts the handle API over ZipWriter. Each create call builds a writer, opens its output and
 * registers it as a writer handle only when opening succeeded. Each other call looks the handle up
 * as a writer, forwards to the matching method and stores the outcome with ZipSetWriterResult
 * before returning it.
 */
#include "formats/zip/ZipWriterApi.h"

#include <memory>

#include "formats/zip/ZipWriter.h"

namespace {

// The result is stored before the check, so a failed open is recorded too. On failure the
// unique_ptr still owns the writer and frees it on return; release hands ownership to the registry
// only after success.
HZIP Created(std::unique_ptr<ZipWriter> writer, ZRESULT opened) {
    ZipSetWriterResult(opened);
    if (opened != ZR_OK) return nullptr;
    return ZipRegisterHandle(ZIP_HANDLE_WRITER, writer.release());
}

// Returns null and fills *error when the handle does not resolve to a writer.
ZipWriter* WriterOf(HZIP zip, ZRESULT* error) {
    return static_cast<ZipWriter*>(ZipLookupHandle(zip, ZIP_HANDLE_WRITER, error));
}

ZRESULT AddThrough(HZIP zip, const wchar_t* name, const void* source, std::int64_t length, ZipSourceKind kind) {
    ZRESULT error = ZR_OK;
    ZipWriter* writer = WriterOf(zip, &error);
    if (writer == nullptr) return ZipSetWriterResult(error);
    return ZipSetWriterResult(writer->Add(name, source, length, kind));
}

}  // namespace

HZIP ZipCreateFile(const wchar_t* path, const char* password) {
    auto writer = std::make_unique<ZipWriter>(password);
    ZRESULT opened = writer->OpenFile(path);
    return Created(std::move(writer), opened);
}

HZIP ZipCreateHandle(HANDLE file, const char* password) {
    auto writer = std::make_unique<ZipWriter>(password);
    ZRESULT opened = writer->OpenHandle(file);
    return Created(std::move(writer), opened);
}

HZIP ZipCreateMemory(void* buffer, DWORD size, const char* password) {
    auto writer = std::make_unique<ZipWriter>(password);
    ZRESULT opened = writer->OpenMemory(buffer, size);
    return Created(std::move(writer), opened);
}

ZRESULT ZipAddFile(HZIP zip, const wchar_t* name, const wchar_t* sourcePath) {
    return AddThrough(zip, name, sourcePath, -1, ZipSourceKind::File);
}

ZRESULT ZipAddHandle(HZIP zip, const wchar_t* name, HANDLE source) {
    // A length of -1 reads the handle to its end. The DWORD overload below cannot express this:
    // 0xFFFFFFFF widens to 4294967295 bytes, not -1.
    return AddThrough(zip, name, source, -1, ZipSourceKind::Handle);
}

ZRESULT ZipAddHandle(HZIP zip, const wchar_t* name, HANDLE source, DWORD length) {
    return AddThrough(zip, name, source, length, ZipSourceKind::Handle);
}

ZRESULT ZipAddMemory(HZIP zip, const wchar_t* name, const void* buffer, DWORD length) {
    return AddThrough(zip, name, buffer, length, ZipSourceKind::Memory);
}

ZRESULT ZipAddFolder(HZIP zip, const wchar_t* name) { return AddThrough(zip, name, nullptr, 0, ZipSourceKind::Folder); }

ZRESULT ZipGetMemory(HZIP zip, void** buffer, DWORD* length) {
    ZRESULT error = ZR_OK;
    ZipWriter* writer = WriterOf(zip, &error);
    // The out-parameters are cleared so that a failed lookup never leaves stale values for the
    // caller.
    if (writer == nullptr) {
        if (buffer != nullptr) *buffer = nullptr;
        if (length != nullptr) *length = 0;
        return ZipSetWriterResult(error);
    }
    return ZipSetWriterResult(writer->GetMemory(buffer, length));
}

ZRESULT ZipClose(HZIP zip) {
    ZRESULT error = ZR_OK;
    ZipWriter* writer = WriterOf(zip, &error);
    if (writer == nullptr) return ZipSetWriterResult(error);
    // The writer is unregistered and freed even when Close fails, and Close's result is still
    // returned.
    ZRESULT result = writer->Close();
    ZipUnregisterHandle(zip);
    delete writer;
    return ZipSetWriterResult(result);
}

bool IsZipWriterHandle(HZIP zip) {
    ZRESULT error = ZR_OK;
    return WriterOf(zip, &error) != nullptr;
}

ZRESULT ZipSetArchiveLimit(HZIP zip, std::uint64_t limit) {
    ZRESULT error = ZR_OK;
    ZipWriter* writer = WriterOf(zip, &error);
    if (writer == nullptr) return ZipSetWriterResult(error);
    // SetArchiveLimit reports nothing, so this call stores ZR_OK once the lookup succeeds.
    writer->SetArchiveLimit(limit);
    return ZipSetWriterResult(ZR_OK);
}
