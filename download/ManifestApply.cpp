// Applying the download manifest: parse, skip a complete target, begin.
#include <cstdio>
#include <cstring>

#include "download/DownloaderCurl.h"
#include "download/ManifestParser.h"
#include "formats/xml/XMLParse.h"
#include "platform/files/FileSystem.h"
#include "util/Md5.h"

// Applies a parsed manifest to the engine. ApplyConfig claims the engine, runs ApplyManifest,
// gives the claim back only on failure, then flushes queued events. ApplyManifest turns each parse
// error into either a refused start or a download ended as rejected. It ends the download at once
// when the target file already matches the manifest's MD5, and otherwise hands the parsed config
// to BeginClaimedDownload.
HRESULT DownloaderCurl::ApplyConfig(boost::shared_ptr<IXMLParse> document, std::string targetPath) {
    if (!ClaimEngine(Holder::DirectCall, "Download_ApplyConfig")) return E_FAIL;
    const HRESULT result = ApplyManifest(document, targetPath);
    // A failed start fires nothing here (its caller decides), but it is over.
    if (FAILED(result)) ReleaseClaim();
    FlushEvents();
    return result;
}

HRESULT DownloaderCurl::ApplyManifest(boost::shared_ptr<IXMLParse> document, std::string targetPath) {
    // Every failure path runs this under the engine lock. Idle refuses the start; any other state
    // ends the download with no end event. The HRESULT passes through, so each branch returns it
    // directly.
    auto fail = [this](int errorCode, int state, HRESULT result) {
        MutexLock guard(m_engineLock);
        if (state == DownloadState_Idle) RefuseStartLocked(errorCode);
        else EndDownloadLocked(state, errorCode, EndEvent::None);
        return result;
    };
    if (!document) return fail(ConfigLoadError, DownloadState_Idle, E_INVALIDARG);
    DownloadConfig config;
    switch (const int code = ParseManifest(*document, targetPath, &config)) {
        case NoError: break;
        case ConfigLoadError: return fail(code, DownloadState_Idle, E_INVALIDARG);
        // A manifest without a version, or a newer one, is rejected (state 3).
        case ConfigLoadVersionError:
        case NeedUpdateDownload: return fail(code, DownloadState_Rejected, E_ABORT);
        default: return fail(code, DownloadState_Idle, E_ABORT);
    }

    if (PathFileExistsA(config.targetPath)) {
        Md5 md5;
        unsigned char digest[16];
        if (md5.DigestFile(config.targetPath, digest)) {
            char text[33];
            // Each digest byte becomes two uppercase hex digits. The buffer size of 3 leaves room
            // for the terminator, so text ends up as 32 digits followed by a NUL.
            for (int k = 0; k < 16; ++k) std::snprintf(text + 2 * k, 3, "%02X", digest[k]);
            if (config.fileMd5 == text) {
                MutexLock guard(m_engineLock);
                EndDownloadLocked(DownloadState_Finished, NoNeedDownload, EndEvent::AlreadyComplete);
                return S_OK;
            }
        }
    }
    return BeginClaimedDownload(&config);
}
