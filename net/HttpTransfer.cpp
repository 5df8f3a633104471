/*
 * Runs one HTTP or HTTPS transfer through a libcurl easy handle and reports it as an HttpResponse.
 * Perform refuses non-loopback hosts in a loopback-only run, sets options from the HttpRequest,
 * and points the header, body and progress callbacks at one stack-held TransferState for the
 * length of curl_easy_perform. OnHeader records length and range headers. OnBody passes the final
 * response to onHead once, then streams bytes to onBody under the body limit. OnProgress aborts on
 * cancel, on a stall or on a hook's veto. The flags left in the state then pick the reported
 * error. FetchToString and FetchToFile wrap Perform with a ready-made onBody hook.
 */
#include "net/HttpTransfer.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

#include "net/CurlHandle.h"
#include "platform/files/FileSystem.h"
#include "platform/network/LoopbackGuard.h"

namespace net {
namespace {

using Clock = std::chrono::steady_clock;

// State shared by the callbacks of one transfer.
struct TransferState {
    // Each pointer refers to an object that must stay alive until Perform returns, because libcurl
    // calls back into this state only during curl_easy_perform.
    const HttpRequest* request = nullptr;
    const TransferHooks* hooks = nullptr;
    CURL* curl = nullptr;
    HttpResponse* response = nullptr;
    bool headSent = false;       // onHead has been called for the final response
    bool headRefused = false;    // onHead said no
    bool overLimit = false;      // the body passed request.bodyLimit
    bool stalled = false;        // no body bytes for request.stallTimeoutMs
    Clock::time_point lastData;  // start of the transfer, then the last body bytes
};

// Lowers only the line's ASCII capitals, so `prefix` must be all lowercase. Only `length` bytes
// are read, so the line need not be NUL-terminated. For example, "Content-Length: 5" matches
// "content-length:".
bool StartsWithNoCase(const char* text, std::size_t length, const char* prefix) {
    const std::size_t prefixLength = std::strlen(prefix);
    if (length < prefixLength) return false;
    for (std::size_t i = 0; i < prefixLength; ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

// Skips the `nameLength` bytes of name and colon, then any spaces and tabs, and trims trailing CR,
// LF and spaces. For example, "Content-Range: bytes 0-9/10\r\n" with 14 gives "bytes 0-9/10".
std::string HeaderValue(const char* line, std::size_t length, std::size_t nameLength) {
    std::size_t first = nameLength;
    while (first < length && (line[first] == ' ' || line[first] == '\t')) ++first;
    std::size_t last = length;
    while (last > first && (line[last - 1] == '\r' || line[last - 1] == '\n' || line[last - 1] == ' ')) --last;
    return std::string(line + first, last - first);
}

// libcurl calls this once per header line, status lines included, with no NUL terminator.
// Returning the full length tells libcurl to go on.
size_t OnHeader(char* bytes, size_t size, size_t count, void* data) {
    auto* state = static_cast<TransferState*>(data);
    const size_t length = size * count;
    HttpResponse& response = *state->response;
    // Each status line starts a new response (redirects, 100 Continue):
    // only the last one's headers count.
    if (StartsWithNoCase(bytes, length, "http/")) {
        // -1 stands for "no usable length announced", so a later response without the header does
        // not inherit an earlier one's value.
        response.contentLength = -1;
        response.contentRange.clear();
    } else if (StartsWithNoCase(bytes, length, "content-length:")) {
        const std::string value = HeaderValue(bytes, length, 15);
        char* end = nullptr;
        // The parse must stop exactly at the end of the value. "1234" gives 1234, while "12x", an
        // empty value or "-5" leave -1.
        const long long parsed = std::strtoll(value.c_str(), &end, 10);
        response.contentLength = (end && *end == '\0' && !value.empty() && parsed >= 0) ? parsed : -1;
    } else if (StartsWithNoCase(bytes, length, "content-range:")) {
        response.contentRange = HeaderValue(bytes, length, 14);
    }
    return length;
}

// Called on the first body bytes rather than from OnHeader, so libcurl has already passed every
// redirect and interim response and the status read here is the final one. The verdict is cached:
// later calls repeat it without calling onHead again. When no body bytes arrive (a HEAD request or
// an empty body), this never runs and onHead is not called.
bool SendHead(TransferState* state) {
    if (state->headSent) return !state->headRefused;
    state->headSent = true;
    curl_easy_getinfo(state->curl, CURLINFO_RESPONSE_CODE, &state->response->status);
    if (state->hooks->onHead && !state->hooks->onHead(*state->response)) state->headRefused = true;
    return !state->headRefused;
}

// Returning fewer bytes than libcurl offered makes it stop the transfer with a write error. A
// refused head and the body limit both return 0 for that reason.
size_t OnBody(char* bytes, size_t size, size_t count, void* data) {
    auto* state = static_cast<TransferState*>(data);
    const size_t length = size * count;
    if (!SendHead(state)) return 0;
    state->lastData = Clock::now();
    HttpResponse& response = *state->response;
    // Written so that no subtraction can wrap. With a limit of 100 and 90 bytes already taken, a
    // 20-byte chunk fails the test 20 > 10 and sets overLimit.
    if (state->request->bodyLimit != kNoBodyLimit &&
        (response.bodyBytes > state->request->bodyLimit || length > state->request->bodyLimit - response.bodyBytes)) {
        state->overLimit = true;
        return 0;
    }
    size_t taken = length;
    if (state->hooks->onBody) taken = state->hooks->onBody(bytes, length);
    // A hook claiming more than it was given is clamped, so bodyBytes counts only offered bytes. A
    // hook returning less stops the transfer.
    if (taken > length) taken = length;
    response.bodyBytes += taken;
    return taken;
}

// Any nonzero return makes libcurl abort with CURLE_ABORTED_BY_CALLBACK, and Perform later turns
// the stalled case into a timeout. The checks run as cancel, stall, onProgress, onProgressCounts,
// so a cancel wins over a stall.
int OnProgress(void* data, curl_off_t downloadTotal, curl_off_t downloadNow, curl_off_t uploadTotal,
               curl_off_t uploadNow) {
    auto* state = static_cast<TransferState*>(data);
    if (state->request->cancel && state->request->cancel->load()) return 1;
    // lastData starts at the beginning of the transfer, so the stall timer also covers connecting
    // and waiting for the first body bytes.
    if (state->request->stallTimeoutMs > 0 &&
        Clock::now() - state->lastData >= std::chrono::milliseconds(state->request->stallTimeoutMs)) {
        state->stalled = true;
        return 1;
    }
    if (state->hooks->onProgress && !state->hooks->onProgress()) return 1;
    if (state->hooks->onProgressCounts &&
        !state->hooks->onProgressCounts(downloadTotal, downloadNow, uploadTotal, uploadNow))
        return 1;
    return 0;
}

void ApplyProxy(CURL* curl, const ProxySettings& proxy) {
    if (proxy.kind == ProxySettings::Kind::None) return;
    // Any kind other than None and the three SOCKS kinds keeps CURLPROXY_HTTP.
    long type = CURLPROXY_HTTP;
    switch (proxy.kind) {
        case ProxySettings::Kind::Socks5: type = CURLPROXY_SOCKS5; break;
        case ProxySettings::Kind::Socks4a: type = CURLPROXY_SOCKS4A; break;
        case ProxySettings::Kind::Socks4: type = CURLPROXY_SOCKS4; break;
        default: break;
    }
    curl_easy_setopt(curl, CURLOPT_PROXYTYPE, type);
    // libcurl copies string options, so this local string may end with the function.
    const std::string address = proxy.host + ":" + proxy.port;
    curl_easy_setopt(curl, CURLOPT_PROXY, address.c_str());
    // Credentials are sent when either part is non-empty, so a user with an empty password still
    // authenticates.
    if (!proxy.user.empty() || !proxy.password.empty()) {
        curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, proxy.user.c_str());
        curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, proxy.password.c_str());
    }
}

// These deleters let unique_ptr free the MIME body and the header list on every return path of
// Perform, including the out-of-memory ones.
struct MimeDeleter {
    void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// The host of a URL as libcurl reads it, "" when it has none.
std::string HostOf(const std::string& url) {
    CURLU* parsed = curl_url();
    if (parsed == nullptr) return std::string();
    std::string host;
    char* part = nullptr;
    // CURLU_NON_SUPPORT_SCHEME lets a URL whose scheme libcurl cannot fetch still yield its host
    // for the loopback check. Any parse failure leaves the host empty.
    if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_HOST, &part, 0) == CURLUE_OK && part != nullptr) {
        host = part;
        curl_free(part);
    }
    curl_url_cleanup(parsed);
    return host;
}

// In a loopback-only run, the host (or proxy) that is not on this machine; "" when all are.
std::string RefusedHost(const HttpRequest& request) {
    if (!platform::IsLoopbackOnly()) return std::string();
    const std::string host = HostOf(request.url);
    // A URL with no readable host is refused under its full text, so a refusal never returns an
    // empty name.
    if (!platform::IsLoopbackHost(host)) return host.empty() ? request.url : host;
    // A proxy is checked as well, since with one set the connection goes to the proxy host.
    if (request.proxy.kind != ProxySettings::Kind::None && !platform::IsLoopbackHost(request.proxy.host))
        return request.proxy.host;
    return std::string();
}

}  // namespace

// Only the URL is filled in, so the proxy check sees the proxy settings of a default-built
// HttpRequest.
bool IsRefusedInThisRun(const std::string& url) {
    HttpRequest request;
    request.url = url;
    return !RefusedHost(request).empty();
}

// On early failures, result and errorText are set while status and effectiveUrl keep their
// defaults. `request` and `hooks` must outlive the call, since the callbacks read them through
// TransferState.
HttpResponse Perform(const HttpRequest& request, const TransferHooks& hooks) {
    HttpResponse response;
    const std::string refused = RefusedHost(request);
    if (!refused.empty()) {
        // The refusal is reported as CURLE_COULDNT_RESOLVE_HOST, so callers handle it like a name
        // that cannot be found.
        response.result = CURLE_COULDNT_RESOLVE_HOST;
        response.errorText = "not a loopback host in a loopback-only run: " + refused;
        return response;
    }
    CurlHandle handle;
    if (!handle) {
        response.result = CURLE_FAILED_INIT;
        response.errorText = "no transfer handle";
        return response;
    }
    CURL* curl = handle.Get();
    // libcurl writes its detailed message here; it is read after curl_easy_perform to build
    // errorText.
    char errorBuffer[CURL_ERROR_SIZE] = {};
    TransferState state;
    state.request = &request;
    state.hooks = &hooks;
    state.curl = curl;
    state.response = &response;
    state.lastData = Clock::now();

    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    // NOSIGNAL keeps libcurl from using signals for its timeouts, which matters when transfers run
    // on several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, request.userAgent.c_str());
    // The first URL and every redirect target are both limited to http and https.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // A maxRedirects of 0 or less turns redirect following off; a positive value caps the number
    // of hops.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, request.maxRedirects > 0 ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, static_cast<long>(request.maxRedirects > 0 ? request.maxRedirects : 0));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, request.tls.verifyPeer ? 1L : 0L);
    // Host-name checking (2) follows the same flag as peer checking, so both are on or both are
    // off.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, request.tls.verifyPeer ? 2L : 0L);
    if (!request.tls.caBundle.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, request.tls.caBundle.c_str());
    ApplyProxy(curl, request.proxy);
    // Zero or negative timeouts leave libcurl's defaults in place.
    if (request.connectTimeoutMs > 0) curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, request.connectTimeoutMs);
    if (request.totalTimeoutMs > 0) curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, request.totalTimeoutMs);
    // libcurl aborts when fewer than lowSpeedBytesPerSecond arrive for lowSpeedSeconds in a row.
    // Both values must be positive to arm this.
    if (request.lowSpeedBytesPerSecond > 0 && request.lowSpeedSeconds > 0) {
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, request.lowSpeedBytesPerSecond);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, request.lowSpeedSeconds);
    }
    // When the announced Content-Length is above the limit, libcurl refuses before any body
    // arrives. OnBody covers bodies of unknown length.
    if (request.bodyLimit != kNoBodyLimit)
        curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.bodyLimit));
    // With FAILONERROR, an HTTP status of 400 or above becomes a CURLE_HTTP_RETURNED_ERROR result.
    if (request.failOnHttpError) curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);

    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &state);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &state);
    // Progress callbacks are off by default. Without this, OnProgress never runs, and with it
    // cancel and stall detection.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &state);

    std::unique_ptr<curl_slist, SlistDeleter> headers;
    for (const std::string& line : request.headers) {
        // curl_slist_append returns the list head, which is the old head when one existed. A null
        // return means no memory; the list built so far is then freed by the unique_ptr.
        curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
        if (!grown) {
            response.result = CURLE_OUT_OF_MEMORY;
            return response;
        }
        // Release comes before reset because reset would free the old pointer even when it equals
        // the new head.
        headers.release();
        headers.reset(grown);
    }
    std::unique_ptr<curl_mime, MimeDeleter> mime;
    switch (request.method) {
        case HttpMethod::Get:
            // Only GET sends a range, for example "0-99"; the server's answer shows up in
            // contentRange.
            if (!request.range.empty()) curl_easy_setopt(curl, CURLOPT_RANGE, request.range.c_str());
            break;
        case HttpMethod::Head: curl_easy_setopt(curl, CURLOPT_NOBODY, 1L); break;
        case HttpMethod::Post:
            if (!request.form.empty()) {
                // The MIME body is tied to this handle and must stay alive until curl_easy_perform
                // returns, which the function-scope unique_ptr ensures.
                mime.reset(curl_mime_init(curl));
                if (!mime) {
                    response.result = CURLE_OUT_OF_MEMORY;
                    return response;
                }
                for (const FormPart& part : request.form) {
                    curl_mimepart* field = curl_mime_addpart(mime.get());
                    if (!field) {
                        response.result = CURLE_OUT_OF_MEMORY;
                        return response;
                    }
                    curl_mime_name(field, part.name.c_str());
                    curl_mime_data(field, part.data.data(), part.data.size());
                    if (!part.fileName.empty()) curl_mime_filename(field, part.fileName.c_str());
                    if (!part.contentType.empty()) curl_mime_type(field, part.contentType.c_str());
                }
                curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime.get());
            } else {
                curl_easy_setopt(curl, CURLOPT_POST, 1L);
                // POSTFIELDS keeps only the pointer, so request.body must stay unchanged until the
                // transfer ends. The explicit size lets bodies contain NUL bytes.
                curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
                curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
                // The Content-Type line is appended after the caller's own header lines.
                const std::string typeLine = "Content-Type: " + request.contentType;
                curl_slist* grown = curl_slist_append(headers.get(), typeLine.c_str());
                if (!grown) {
                    response.result = CURLE_OUT_OF_MEMORY;
                    return response;
                }
                headers.release();
                headers.reset(grown);
            }
            break;
    }
    // The list is attached only here, after the POST branch may have grown it.
    if (headers) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());

    CURLcode result = curl_easy_perform(curl);
    // The callbacks' flags replace libcurl's generic codes. A body-limit stop becomes
    // CURLE_FILESIZE_EXCEEDED instead of a write error, and a stall becomes
    // CURLE_OPERATION_TIMEDOUT instead of an abort. overLimit wins when both flags are set.
    if (state.overLimit) result = CURLE_FILESIZE_EXCEEDED;
    else if (state.stalled) result = CURLE_OPERATION_TIMEDOUT;
    // When no body arrived, SendHead never read the status, so it is read here instead.
    if (!state.headSent) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
    char* effective = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
        response.effectiveUrl = effective;
    response.result = result;
    // libcurl's detailed message is preferred; the generic text for the code fills in when the
    // buffer stayed empty.
    if (result != CURLE_OK) response.errorText = errorBuffer[0] ? errorBuffer : curl_easy_strerror(result);
    return response;
}

// A null body installs no hook, so OnBody counts the bytes and discards them. Otherwise the string
// is emptied first and ends up holding only this transfer's body.
HttpResponse FetchToString(const HttpRequest& request, std::string* body) {
    TransferHooks hooks;
    if (body) {
        body->clear();
        hooks.onBody = [body](const char* bytes, std::size_t length) {
            body->append(bytes, length);
            return length;
        };
    }
    return Perform(request, hooks);
}

HttpResponse FetchToFile(const HttpRequest& request, const std::string& path) {
    FILE* file = nullptr;
    if (fopen_s(&file, path.c_str(), "wb") != 0 || !file) {
        HttpResponse response;
        response.result = CURLE_WRITE_ERROR;
        response.errorText = "cannot create " + path;
        return response;
    }
    TransferHooks hooks;
    // fwrite returns the bytes actually written, so a short write makes OnBody return less and
    // libcurl stops with a write error.
    hooks.onBody = [file](const char* bytes, std::size_t length) { return std::fwrite(bytes, 1, length, file); };
    HttpResponse response = Perform(request, hooks);
    // fclose can report a late write failure, which turns an otherwise successful transfer into
    // CURLE_WRITE_ERROR.
    const bool closed = std::fclose(file) == 0;
    if (response.Ok() && !closed) {
        response.result = CURLE_WRITE_ERROR;
        response.errorText = "cannot finish " + path;
    }
    // Any failed transfer deletes the file, so no partial download is left at `path`.
    if (!response.Ok()) DeleteFileA(path.c_str());
    return response;
}

}  // namespace net
