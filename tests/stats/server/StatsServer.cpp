/*
 * Runs an HTTPS server for tests that answers one request per connection and keeps a record of
 * every request. Each accepted socket becomes a Session, which does the TLS handshake, reads one
 * request and takes it apart into headers, multipart parts, a decoded "json_data" part and the
 * entries of a zip upload. It hands the result to Impl::Record, which stores it and returns the
 * next planned reply. The Session then waits if the plan asks for a delay, and then answers or
 * drops the connection. The lock guards the reply plans and the request list, which both the test
 * thread and the server thread use. The session list is used only on the server thread, so Stop
 * posts its closing work there and then joins that thread.
 */
#include "tests/stats/server/StatsServer.h"

#include <utility>  // before Asio: its C++20 coroutine header needs std::exchange

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <list>
#include <mutex>
#include <random>
#include <thread>

#include <unzip.h>

namespace statstest {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

namespace {

// The digits of the statistics codec, looked up by six-bit values in the range 0..63.
constexpr const char* kStatsAlphabetText = "Qw3*Er7TyU1iOp-AsDf9GhJk2LzXc5VbNm0qW4eRtY6uIoP8aSdFgHjKlZxCvBnM";
// A request whose target begins with this text takes its reply from the profile plans; any other
// request takes an upload plan.
constexpr const char* kProfilePath = "/api/user/info";

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The entries of a zip archive held in memory, read through a temporary file.
std::map<std::string, std::string> ZipEntries(const std::string& bytes) {
    // A later entry with a name already seen replaces the earlier one.
    std::map<std::string, std::string> entries;
    // A random number in the file name keeps servers that run at the same time from writing to the
    // same temporary file.
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("stats-server-" + std::to_string(std::random_device{}()) + ".zip");
    {
        std::ofstream out(path, std::ios::binary);
        out << bytes;
    }
    // The stream is closed at the end of the block above, so the archive is fully written before
    // minizip opens it; if it cannot be opened, the map comes back empty.
    unzFile zip = unzOpen64(path.string().c_str());
    if (zip != nullptr) {
        for (int status = unzGoToFirstFile(zip); status == UNZ_OK; status = unzGoToNextFile(zip)) {
            char name[512] = {};
            unz_file_info64 info{};
            // Names longer than the buffer are cut to 511 bytes; a failure here or in opening an
            // entry ends the walk and keeps the entries read so far.
            if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) break;
            if (unzOpenCurrentFile(zip) != UNZ_OK) break;
            std::string data;
            char buffer[16 * 1024];
            // A read result of zero or below ends the entry with whatever bytes were read up to
            // then.
            int count = 0;
            while ((count = unzReadCurrentFile(zip, buffer, sizeof buffer)) > 0) data.append(buffer, count);
            unzCloseCurrentFile(zip);
            entries[name] = data;
        }
        unzClose(zip);
    }
    std::error_code error;
    // Removal errors are ignored, so a temporary file that cannot be removed does not fail the
    // request.
    std::filesystem::remove(path, error);
    return entries;
}

std::string ReplyBody(ReplyKind kind) {
    switch (kind) {
        case ReplyKind::ResTrue: return R"({"result":{"res":true}})";
        case ReplyKind::ResFalse: return R"({"result":{"res":false}})";
        case ReplyKind::ResOne: return R"({"result":{"res":1}})";
        case ReplyKind::NotJson: return "thank you";
        case ReplyKind::ServerError: return "<html><body>500 Internal Server Error</body></html>";
        // Drop and Body have no fixed text: Answer closes the connection for Drop and uses the
        // plan's own body for Body.
        default: return std::string();
    }
}

}  // namespace

// Works like base64 with a different digit table: every 3 bytes become 4 digits. For example,
// bytes 0x01 0x02 0x03 give value 0x010203 and digit indices 0, 16, 8, 3.
std::string StatsAlphabetEncode(const std::string& bytes) {
    const std::string alphabet = kStatsAlphabetText;
    std::string text;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned value = (static_cast<unsigned char>(bytes[i]) << 16) |
                               (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                               static_cast<unsigned char>(bytes[i + 2]);
        for (int shift = 18; shift >= 0; shift -= 6) text += alphabet[(value >> shift) & 63];
    }
    // A leftover of 1 byte gives 2 digits and "=="; a leftover of 2 bytes gives 3 digits and "=".
    // So 5 bytes encode to 8 characters.
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        unsigned value = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2) value |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        text += alphabet[(value >> 18) & 63];
        text += alphabet[(value >> 12) & 63];
        text += rest == 2 ? alphabet[(value >> 6) & 63] : '=';
        text += '=';
    }
    return text;
}

// Collects 6 bits per digit and writes out a byte each time 8 or more bits are held. Four digits
// give 24 bits, which is 3 bytes; two digits give 12 bits, which is 1 byte, and the last 4 bits
// are dropped.
std::string StatsAlphabetDecode(const std::string& text) {
    const std::string alphabet = kStatsAlphabetText;
    std::string bytes;
    unsigned value = 0;
    int bits = 0;
    for (char c : text) {
        // The first padding sign ends decoding, and characters that are not digits are skipped.
        if (c == '=') break;
        const std::size_t digit = alphabet.find(c);
        if (digit == std::string::npos) continue;
        // Bits shifted out above the top of value are lost on purpose: bits stays below 8, so only
        // the low bits are ever read.
        value = (value << 6) | static_cast<unsigned>(digit);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes += static_cast<char>((value >> bits) & 0xFF);
        }
    }
    return bytes;
}

std::string ReceivedRequest::PartNames() const {
    std::string names;
    // Joins the names with commas and no space, and keeps duplicates in the order they arrived.
    for (const FormPartSeen& part : parts) names += (names.empty() ? "" : ",") + part.name;
    return names;
}

// Returns the first part with this name, or nullptr if there is none; the pointer stays valid only
// while parts is not changed.
const FormPartSeen* ReceivedRequest::Part(const std::string& name) const {
    for (const FormPartSeen& part : parts)
        if (part.name == name) return &part;
    return nullptr;
}

ReplyPlan ProfileAnswer(const std::string& code, const std::string& data) {
    ReplyPlan plan;
    plan.kind = ReplyKind::Body;
    // code and data are placed into the text as given, so they must already be JSON. Code "0" with
    // data "{}" gives {"cscode":0,"data":{}}, and an empty data leaves out the "data" member.
    plan.body = "{\"cscode\":" + code + (data.empty() ? "" : ",\"data\":" + data) + "}";
    return plan;
}

// Handlers and Sessions hold shared pointers to Impl, so the context and the TLS settings outlive
// any connection that is still open.
struct StatsServer::Impl : std::enable_shared_from_this<StatsServer::Impl> {
    // Planned replies are used front first, and once the queue is empty every request gets `then`
    // (by default a ResTrue plan).
    struct Plans {
        std::deque<ReplyPlan> queue;
        ReplyPlan then;
        ReplyPlan Next() {
            if (queue.empty()) return then;
            ReplyPlan plan = queue.front();
            queue.pop_front();
            return plan;
        }
    };

    class Session;

    StatsServerOptions options;
    asio::io_context context;
    ssl::context tls{ssl::context::tls_server};
    // Each acceptor sits behind its own unique_ptr, so the references that Accept captures stay
    // valid when the vector grows.
    std::vector<std::unique_ptr<tcp::acceptor>> acceptors;
    // The port actually bound; Start replaces a requested 0 with the port the system picked.
    unsigned short port = 0;
    std::thread thread;
    mutable std::mutex lock;  // plans and requests
    Plans uploads;
    Plans profiles;
    std::vector<ReceivedRequest> requests;
    std::list<std::weak_ptr<Session>> sessions;  // server thread only

    void Accept(tcp::acceptor& acceptor);
    ReplyPlan Record(ReceivedRequest request);
};

class StatsServer::Impl::Session : public std::enable_shared_from_this<Session> {
public:
    // The stream wraps the socket in TLS using the server's shared context, which Start has
    // already loaded with the certificate and key.
    Session(std::shared_ptr<Impl> server, tcp::socket socket)
        : m_server(std::move(server)), m_stream(std::move(socket), m_server->tls), m_timer(m_server->context) {}

    void Run() {
        // The handshake must finish within 10 seconds. On any error the handler does nothing more,
        // and the session is destroyed once the last shared pointer is released.
        beast::get_lowest_layer(m_stream).expires_after(std::chrono::seconds(10));
        m_stream.async_handshake(ssl::stream_base::server, [self = shared_from_this()](beast::error_code error) {
            if (!error) self->Read();
        });
    }

    void Close() {
        beast::error_code error;
        // Cancelling the timer makes a delayed Answer see an error and never run after the socket
        // is closed.
        m_timer.cancel();
        beast::get_lowest_layer(m_stream).socket().close(error);
    }

private:
    void Read() {
        // The parser is used for a single request only, because each connection serves one
        // request; bodies over 64 MiB make the read fail.
        m_parser.body_limit(64 * 1024 * 1024);
        beast::get_lowest_layer(m_stream).expires_after(std::chrono::seconds(10));
        http::async_read(m_stream, m_buffer, m_parser,
                         [self = shared_from_this()](beast::error_code error, std::size_t) {
                             if (!error) self->Handle();
                         });
    }

    void Handle() {
        const auto& message = m_parser.get();
        ReceivedRequest seen;
        beast::error_code error;
        seen.localAddress = beast::get_lowest_layer(m_stream).socket().local_endpoint(error).address().to_string();
        seen.method = std::string(message.method_string());
        seen.target = std::string(message.target());
        // Header names are lower-cased so tests can look them up without caring about case; a
        // header that repeats keeps its last value.
        for (const auto& field : message)
            seen.headers[Lower(std::string(field.name_string()))] = std::string(field.value());
        seen.body = message.body();
        const std::string boundary = BoundaryOf(seen.headers["content-type"]);
        if (!boundary.empty()) ParseMultipart(seen.body, boundary, seen.parts);
        // Only a "hash" part equal to "2" marks the upload as encoded. Its "json_data" is then
        // decoded, and plain reply texts are encoded on the way back.
        if (const FormPartSeen* hash = seen.Part("hash")) seen.encoded = hash->data == "2";
        if (const FormPartSeen* json = seen.Part("json_data"))
            seen.json = seen.encoded ? StatsAlphabetDecode(json->data) : json->data;
        if (const FormPartSeen* file = seen.Part("upload_file")) seen.zipEntries = ZipEntries(file->data);
        // This is kept here because seen is moved into the record on the next line.
        m_encoded = seen.encoded;
        m_plan = m_server->Record(std::move(seen));
        if (m_plan.delayMs > 0) {
            // The stream's own 10-second expiry is turned off so that a planned delay longer than
            // that does not cut the connection first; the timer handles the wait instead.
            beast::get_lowest_layer(m_stream).expires_never();
            m_timer.expires_after(std::chrono::milliseconds(m_plan.delayMs));
            m_timer.async_wait([self = shared_from_this()](beast::error_code waitError) {
                if (!waitError) self->Answer();
            });
            return;
        }
        Answer();
    }

    void Answer() {
        // A Drop plan closes the socket without any TLS shutdown or response.
        if (m_plan.kind == ReplyKind::Drop) {
            Close();
            return;
        }
        m_response.version(11);
        // Keep-alive is off because each connection carries exactly one request and one answer.
        m_response.keep_alive(false);
        if (m_plan.kind == ReplyKind::Body) {
            m_response.result(static_cast<unsigned>(m_plan.status));
            m_response.set(http::field::content_type, "application/json");
            m_response.body() = m_plan.body;
        } else if (m_plan.kind == ReplyKind::ServerError) {
            m_response.result(http::status::internal_server_error);
            m_response.set(http::field::content_type, "text/html");
            m_response.body() = ReplyBody(m_plan.kind);
        } else {
            // Only the fixed result texts and "thank you" reach this branch, and only these are
            // encoded for an encoded upload.
            m_response.result(http::status::ok);
            m_response.set(http::field::content_type, "text/plain");
            const std::string body = ReplyBody(m_plan.kind);
            m_response.body() = m_encoded ? StatsAlphabetEncode(body) : body;
        }
        m_response.prepare_payload();
        beast::get_lowest_layer(m_stream).expires_after(std::chrono::seconds(10));
        http::async_write(m_stream, m_response, [self = shared_from_this()](beast::error_code error, std::size_t) {
            // After a failed write the socket is closed. After a good write the TLS shutdown gets
            // 2 seconds, and the socket is closed whatever the shutdown's outcome.
            if (error) return self->Close();
            beast::get_lowest_layer(self->m_stream).expires_after(std::chrono::seconds(2));
            self->m_stream.async_shutdown([self](beast::error_code) { self->Close(); });
        });
    }

    std::shared_ptr<Impl> m_server;
    beast::ssl_stream<beast::tcp_stream> m_stream;
    asio::steady_timer m_timer;
    beast::flat_buffer m_buffer;
    http::request_parser<http::string_body> m_parser;
    http::response<http::string_body> m_response;
    ReplyPlan m_plan;
    bool m_encoded = false;
};

void StatsServer::Impl::Accept(tcp::acceptor& acceptor) {
    // Each accept arms the next one, so an acceptor keeps serving until an error comes back, such
    // as the one after Stop closes it.
    acceptor.async_accept([self = shared_from_this(), &acceptor](beast::error_code error, tcp::socket socket) {
        if (error) return;
        auto session = std::make_shared<Session>(self, std::move(socket));
        // Entries for sessions that have already ended are pruned here, so the list does not grow
        // with every connection.
        self->sessions.remove_if([](const std::weak_ptr<Session>& item) { return item.expired(); });
        self->sessions.push_back(session);
        session->Run();
        self->Accept(acceptor);
    });
}

ReplyPlan StatsServer::Impl::Record(ReceivedRequest request) {
    std::lock_guard<std::mutex> guard(lock);
    // rfind starting at position 0 is a prefix test, so "/api/user/info?x=1" also counts as a
    // profile request.
    const bool profile = request.target.rfind(kProfilePath, 0) == 0;
    requests.push_back(std::move(request));
    return profile ? profiles.Next() : uploads.Next();
}

StatsServer::StatsServer(StatsServerOptions options) : m_impl(std::make_shared<Impl>()) {
    m_impl->options = std::move(options);
}

StatsServer::~StatsServer() { Stop(); }

bool StatsServer::Start(std::string* reason) {
    Impl& impl = *m_impl;
    beast::error_code error;
    // The chain is loaded before the key, and an error in either stops Start before any socket is
    // opened.
    impl.tls.use_certificate_chain(asio::buffer(impl.options.identity.certificate), error);
    if (!error) impl.tls.use_private_key(asio::buffer(impl.options.identity.key), ssl::context::pem, error);
    if (error) {
        if (reason) *reason = "the statistics server cannot use its certificate: " + error.message();
        return false;
    }
    impl.port = impl.options.port;
    for (const std::string& address : impl.options.addresses) {
        auto acceptor = std::make_unique<tcp::acceptor>(impl.context);
        const tcp::endpoint endpoint(asio::ip::make_address(address, error), impl.port);
        if (!error) acceptor->open(endpoint.protocol(), error);
        if (!error) acceptor->set_option(tcp::acceptor::reuse_address(true), error);
        if (!error) acceptor->bind(endpoint, error);
        if (!error) acceptor->listen(32, error);
        if (error) {
            if (reason)
                *reason = "the statistics server cannot listen on " + address + ":" + std::to_string(impl.port) + ": " +
                          error.message();
            // Acceptors opened for earlier addresses are dropped too, so a failed Start leaves
            // nothing listening.
            impl.acceptors.clear();
            return false;
        }
        impl.port = acceptor->local_endpoint().port();
        impl.acceptors.push_back(std::move(acceptor));
    }
    for (auto& acceptor : impl.acceptors) impl.Accept(*acceptor);
    // run returns once no work is left, which happens after Stop's posted task has closed every
    // acceptor and socket.
    impl.thread = std::thread([&impl] { impl.context.run(); });
    return true;
}

void StatsServer::Stop() {
    Impl& impl = *m_impl;
    // Before Start, or after a previous Stop, there is no thread to join, so this check lets the
    // destructor call Stop safely again.
    if (!impl.thread.joinable()) return;
    // Everything is closed on the server's own thread; with no work left its
    // context returns.
    asio::post(impl.context, [&impl] {
        beast::error_code error;
        for (auto& acceptor : impl.acceptors) acceptor->close(error);
        for (auto& weak : impl.sessions)
            if (auto session = weak.lock()) session->Close();
        impl.sessions.clear();
    });
    // The thread may be mid-request when Stop runs; any request already passed to Record stays in
    // requests.
    impl.thread.join();
}

// This is the requested port until Start has bound, so it reads 0 before Start when a free port
// was asked for.
unsigned short StatsServer::Port() const { return m_impl->port; }

std::string StatsServer::Host(const std::string& address) const { return address + ":" + std::to_string(Port()); }

std::string StatsServer::Url(const std::string& path, const std::string& address) const {
    return "https://" + Host(address) + path;
}

void StatsServer::SetUploadReplies(std::vector<ReplyPlan> queue, ReplyPlan then) {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    // The previous queue is replaced as a whole, and a request takes whichever plans are in place
    // when Record runs.
    m_impl->uploads.queue.assign(queue.begin(), queue.end());
    m_impl->uploads.then = std::move(then);
}

void StatsServer::SetProfileReplies(std::vector<ReplyPlan> queue, ReplyPlan then) {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    m_impl->profiles.queue.assign(queue.begin(), queue.end());
    m_impl->profiles.then = std::move(then);
}

// Returns a copy made under the lock, so the caller can read it while the server keeps recording.
std::vector<ReceivedRequest> StatsServer::Requests() const {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    return m_impl->requests;
}

std::size_t StatsServer::RequestCount() const {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    return m_impl->requests.size();
}

void StatsServer::ClearRequests() {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    m_impl->requests.clear();
}

}  // namespace statstest
