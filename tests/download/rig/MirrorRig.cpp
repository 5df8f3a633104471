/*
 * Runs local HTTP mirrors on one Boost.Asio io_context, all serving a single package whose bytes
 * come either from a seed or from a file, plus fixed files and a /flag.php answer, and injects the
 * configured faults request by request. Start binds one acceptor for each MirrorConfig on
 * consecutive loopback addresses and starts the io threads. Each accepted connection becomes a
 * Session: it reads a request, decides in Handle under the mirror's lock which faults strike,
 * writes the head and then the body in paced chunks, and loops while the connection is kept alive.
 * Every answer appends a RequestRecord to its MirrorState, and faults that strike during the body
 * are added to that record; Requests and PackageBytesServed read these under the same lock. Stop
 * closes acceptors and live sessions on their own strands and joins the threads.
 */
#include "tests/download/rig/MirrorRig.h"

#include <utility>  // before Asio: its C++20 coroutine header needs std::exchange

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <cstdlib>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/base/Environment.h"

namespace rig {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// Corrupt faults work in blocks of kBlock bytes; kChunk caps the size of each body write.
constexpr std::uint64_t kBlock = 1048576;
constexpr std::size_t kChunk = 16384;

// The SplitMix64 mixing step, which turns consecutive word indexes into unrelated 64-bit values.
std::uint64_t SplitMix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

}  // namespace

// The hint about privileged ports is added only when access was denied and the port is below 1024.
std::string ListenError(const std::string& address, unsigned short port, const std::string& reason, bool refused) {
    std::string text = "the mirrors cannot listen on " + address + ":" + std::to_string(port) + ": " + reason;
    // Ports below 1024 need root, or the root of a user namespace that owns the network.
    if (refused && port < 1024)
        text += " (port " + std::to_string(port) +
                " needs root, or a private user and network namespace: scripts/test.sh runs the tests in one)";
    return text;
}

// Reads the whole file into a shared string, so copies of the Content share one buffer; a file
// that cannot be opened gives an empty package.
Content Content::FromFile(const std::string& hostPath) {
    std::ifstream in(hostPath, std::ios::binary);
    auto bytes = std::make_shared<std::string>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Content content;
    content.size = bytes->size();
    content.bytes = std::move(bytes);
    return content;
}

// Generated content is a pure function of seed and offset: the byte at offset 13 is byte 5 (from
// the low end) of SplitMix of word 1. Any range therefore yields the same bytes however it is
// split into chunks or mirrors.
void Content::Fill(std::uint64_t offset, unsigned char* out, std::size_t length) const {
    if (bytes) {
        // Past the file's end (never asked for by the server) gives zeros.
        for (std::size_t i = 0; i < length; ++i)
            out[i] = offset + i < bytes->size() ? static_cast<unsigned char>((*bytes)[offset + i]) : 0;
        return;
    }
    std::uint64_t word = offset / 8;
    std::uint64_t value = SplitMix(seed * 0x100000001B3ull + word);
    for (std::size_t i = 0; i < length; ++i) {
        const std::uint64_t at = offset + i;
        // The word's value is recomputed only when the offset crosses into the next 8-byte word.
        if (at / 8 != word) {
            word = at / 8;
            value = SplitMix(seed * 0x100000001B3ull + word);
        }
        out[i] = static_cast<unsigned char>(value >> (8 * (at % 8)));
    }
}

// Per-mirror state shared by all of that mirror's sessions; requests, packageGets, strikes, served
// and mirrorNext are touched only under lock.
struct MirrorState {
    MirrorConfig config;
    std::string address;
    unsigned short port = 80;
    std::unique_ptr<tcp::acceptor> acceptor;
    mutable std::mutex lock;
    std::vector<RequestRecord> requests;
    // The zero-based index of the next package GET; HEAD requests do not advance it.
    int packageGets = 0;
    // Parallel to config.faults: how many times each fault has struck, checked against its times
    // limit.
    std::vector<int> strikes;
    std::uint64_t served = 0;
    // The earliest moment the next chunk may leave under mirrorRate, shared by every connection of
    // this mirror.
    Clock::time_point mirrorNext{};
    std::atomic<bool> gone{false};  // every connection is reset from now on
};

class Session;

// The rig's shared machinery. content points at the owning MirrorRig's m_content, and fileName
// names the only package path served.
struct MirrorRig::Impl {
    net::io_context io;
    // Keeps io.run() from returning while no handler is pending; Stop resets it so the threads can
    // end.
    std::unique_ptr<net::executor_work_guard<net::io_context::executor_type>> work;
    std::vector<std::unique_ptr<MirrorState>> mirrors;
    std::vector<std::thread> threads;
    std::mutex filesLock;
    struct FixedFile {
        std::string body;
        int delayMs = 0;
    };
    std::map<std::string, FixedFile> files;
    const Content* content = nullptr;
    std::string fileName;
    std::atomic<bool> stopping{false};
    std::mutex sessionsLock;
    // Weak pointers, so a finished session is freed by its last handler, while Stop can still
    // reach the sessions that are live.
    std::vector<std::weak_ptr<Session>> sessions;

    void Accept(MirrorState& mirror);
};

// One client connection. Each async handler captures a shared_ptr to the session, which keeps it
// alive until its last handler has run.
class Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket socket, MirrorRig::Impl& rig, MirrorState& mirror)
        : m_socket(std::move(socket)), m_timer(m_socket.get_executor()), m_rig(rig), m_mirror(mirror) {}

    // The request is cleared before each read because a kept-alive connection reuses the session;
    // once the mirror is gone, even a reused connection gets a reset.
    void Read() {
        if (m_rig.stopping) return Close();
        if (m_mirror.gone) return Reset();
        m_request = {};
        auto self = shared_from_this();
        http::async_read(m_socket, m_buffer, m_request, [self](beast::error_code error, std::size_t) {
            if (error) return self->Close();
            self->Handle();
        });
    }

    tcp::socket::executor_type Executor() { return m_socket.get_executor(); }

    // Cancels any pacing, hold or delay timer first, so its handler runs with an error and does
    // not write to the closed socket.
    void Close() {
        beast::error_code ignored;
        m_timer.cancel();
        m_socket.shutdown(tcp::socket::shutdown_both, ignored);
        m_socket.close(ignored);
    }

    // Closes with a reset instead of an orderly end.
    void Reset() {
        beast::error_code ignored;
        m_timer.cancel();
        // SO_LINGER with a zero timeout makes close send a TCP reset instead of a FIN.
        m_socket.set_option(tcp::socket::linger(true, 0), ignored);
        m_socket.close(ignored);
    }

private:
    // Head and body go out as one string, so m_hasBody stays false; a HEAD answer keeps the
    // Content-Length of the body it leaves out.
    void Respond(http::status status, const std::string& body, std::map<http::field, std::string> fields = {}) {
        http::response<http::empty_body> response{status, 11};
        for (auto& [field, value] : fields) response.set(field, value);
        response.set(http::field::content_length, std::to_string(body.size()));
        response.keep_alive(m_request.keep_alive());
        m_keepAlive = m_request.keep_alive();
        std::ostringstream head;
        head << response.base();
        m_head = head.str();
        if (m_request.method() != http::verb::head) m_head += body;
        m_hasBody = false;
        Record(static_cast<int>(status));
        WriteHead();
    }

    // Appends the answer's record and remembers its index, which Strike and the byte counts in
    // SendBody write to; it must run before either of them for this response. Faults gathered in
    // m_struckAtStart move into the record.
    void Record(int status) {
        std::lock_guard<std::mutex> guard(m_mirror.lock);
        RequestRecord record;
        record.method = std::string(m_request.method_string());
        record.target = std::string(m_request.target());
        auto range = m_request.find(http::field::range);
        if (range != m_request.end()) record.range = std::string(range->value());
        record.status = status;
        record.struck = m_struckAtStart;
        m_struckAtStart.clear();
        m_mirror.requests.push_back(record);
        m_recordIndex = m_mirror.requests.size() - 1;
    }

    // Accepts only "bytes=a-b" or "bytes=a-". Suffix and multi-range forms fail, and so does a
    // non-number, because stoull throws. The last byte is clamped to the end: with size 100,
    // "bytes=90-200" gives 90..99, while "bytes=100-" fails because first is not below size, which
    // leads to a 416.
    static bool ParseRange(const std::string& text, std::uint64_t size, std::uint64_t* first, std::uint64_t* last) {
        if (text.compare(0, 6, "bytes=") != 0 || text.find(',') != std::string::npos) return false;
        const std::string spec = text.substr(6);
        const size_t dash = spec.find('-');
        if (dash == std::string::npos || dash == 0) return false;
        try {
            *first = std::stoull(spec.substr(0, dash));
            *last = dash + 1 < spec.size() ? std::stoull(spec.substr(dash + 1)) : size - 1;
        } catch (...) {
            return false;
        }
        if (*last >= size) *last = size - 1;
        return *first <= *last && *first < size;
    }

    // Order of checks: the method, /flag.php, fixed files, then the package path; anything else
    // gets a 404.
    void Handle() {
        const std::string target(m_request.target());
        const bool head = m_request.method() == http::verb::head;
        if (m_request.method() != http::verb::get && !head) return Respond(http::status::method_not_allowed, "");
        if (target == "/flag.php") return Respond(http::status::ok, m_mirror.config.flagAnswer);
        MirrorRig::Impl::FixedFile fixed;
        {
            std::lock_guard<std::mutex> guard(m_rig.filesLock);
            auto file = m_rig.files.find(target);
            if (file != m_rig.files.end()) fixed = file->second;
        }
        // A fixed file with an empty body counts as absent and falls through to the package and
        // 404 checks.
        if (!fixed.body.empty()) {
            if (fixed.delayMs <= 0) return Respond(http::status::ok, fixed.body);
            // A slow answer: the body after the pause.
            auto self = shared_from_this();
            m_timer.expires_after(std::chrono::milliseconds(fixed.delayMs));
            m_timer.async_wait([self, body = fixed.body](beast::error_code error) {
                if (error || self->m_rig.stopping) return self->Close();
                self->Respond(http::status::ok, body);
            });
            return;
        }
        if (target != "/download/" + m_rig.fileName) return Respond(http::status::not_found, "<html>not found</html>");

        const std::uint64_t size = m_rig.content->size;
        std::uint64_t first = 0, last = size - 1;
        bool ranged = false;
        auto rangeField = m_request.find(http::field::range);
        if (!head && rangeField != m_request.end()) {
            if (!ParseRange(std::string(rangeField->value()), size, &first, &last))
                return Respond(http::status::range_not_satisfiable, "",
                               {{http::field::content_range, "bytes */" + std::to_string(size)}});
            ranged = true;
        }

        // Decide which faults strike this response.
        std::uint64_t reportedLength = size;
        bool lengthHidden = false;
        m_cutAt = kNoLimit;
        m_cutKind = FaultKind::Drop;
        m_dripAt = kNoLimit;
        m_stall = false;
        int goneAt = -1;  // the package GET at which the server went away
        bool reset = false;
        m_corrupt.clear();
        m_struckAtStart.clear();
        bool wrongRange = false;
        bool noLength = false;
        {
            std::lock_guard<std::mutex> guard(m_mirror.lock);
            // The first package GET has index 0, and fault.fromRequest is compared against this
            // index.
            const int index = head ? -1 : m_mirror.packageGets++;
            for (size_t i = 0; i < m_mirror.config.faults.size(); ++i) {
                const Fault& fault = m_mirror.config.faults[i];
                int& strikes = m_mirror.strikes[i];
                // A negative times means no limit on how often the fault may strike.
                if (fault.times >= 0 && strikes >= fault.times) continue;
                const bool headFault = fault.kind == FaultKind::HeadSize || fault.kind == FaultKind::NoHeadSize;
                // HeadSize and NoHeadSize apply only to HEAD, every other kind only to GET, and
                // Redirect to both.
                if (head != headFault && fault.kind != FaultKind::Redirect) continue;
                // A redirect from a later GET on leaves the HEAD alone.
                if (head && fault.kind == FaultKind::Redirect && fault.fromRequest > 0) continue;
                if (!head && index < fault.fromRequest) continue;
                // With fromRequest 2 and every 3, the fault strikes at GETs 2, 5, 8 and so on.
                if (!head && fault.every > 1 && (index - fault.fromRequest) % fault.every != 0) continue;
                // A rangeStart ties the fault to ranged GETs whose first byte is exactly that
                // offset.
                if (fault.rangeStart != kNoLimit && (head || !ranged || first != fault.rangeStart)) continue;
                switch (fault.kind) {
                    case FaultKind::HeadSize:
                        reportedLength = fault.offset;
                        ++strikes;
                        m_struckAtStart.push_back({fault.kind, fault.offset});
                        break;
                    case FaultKind::NoHeadSize:
                        lengthHidden = true;
                        ++strikes;
                        m_struckAtStart.push_back({fault.kind, 0});
                        break;
                    case FaultKind::Redirect:
                        ++strikes;
                        m_pending = {http::status::found, fault.location};
                        break;
                    case FaultKind::Status:
                        ++strikes;
                        // When several Status or Redirect faults match, the last one in config
                        // order decides the answer, though each of them counts a strike.
                        m_pending = {static_cast<http::status>(fault.status), ""};
                        break;
                    case FaultKind::IgnoreRange:
                        ++strikes;
                        if (ranged) m_struckAtStart.push_back({fault.kind, first});
                        // Later faults in the list see the whole-file range set here, so the order
                        // of faults in a config matters.
                        first = 0, last = size - 1, ranged = false;
                        break;
                    case FaultKind::WrongRange:
                        if (!ranged) break;
                        ++strikes;
                        wrongRange = true;
                        m_struckAtStart.push_back({fault.kind, first});
                        break;
                    case FaultKind::Gone:
                        ++strikes;
                        goneAt = index;
                        break;
                    case FaultKind::Reset:
                        ++strikes;
                        reset = true;
                        break;
                    case FaultKind::Drip:
                        // The drip point must lie inside the range sent; among several drips the
                        // earliest point wins.
                        if (fault.offset < first || fault.offset > last || fault.offset >= m_dripAt) break;
                        ++strikes;
                        m_dripAt = fault.offset;
                        m_dripMs = fault.holdMs;
                        break;
                    case FaultKind::ShortBody:
                        // For example, first 0, afterBytes 1000 and last 4999 cut the body at byte
                        // 1000; with no Content-Length, the client sees the close as the body's
                        // end.
                        if (fault.afterBytes == kNoLimit || first + fault.afterBytes > last) break;
                        ++strikes;
                        noLength = true;
                        if (first + fault.afterBytes < m_cutAt) {
                            m_cutAt = first + fault.afterBytes;
                            m_cutKind = fault.kind;
                        }
                        break;
                    case FaultKind::Drop:
                    case FaultKind::Stall: {
                        std::uint64_t cut = kNoLimit;
                        // afterBytes counts from the response's first byte; otherwise offset is an
                        // absolute byte that must fall inside the range. Only a cut earlier than
                        // any already chosen takes over and counts a strike.
                        if (fault.afterBytes != kNoLimit) cut = first + fault.afterBytes;
                        else if (fault.offset >= first && fault.offset <= last) cut = fault.offset;
                        if (cut <= last && cut < m_cutAt) {
                            ++strikes;
                            m_cutAt = cut;
                            m_cutKind = fault.kind;
                            m_stall = fault.kind == FaultKind::Stall;
                            m_holdMs = fault.holdMs;
                        }
                        break;
                    }
                    case FaultKind::Corrupt: {
                        // With afterBytes: the block holding that byte of this response.
                        const std::uint64_t block =
                            fault.afterBytes != kNoLimit ? (first + fault.afterBytes) / kBlock : fault.offset;
                        const std::uint64_t blockStart = block * kBlock;
                        if (blockStart <= last && blockStart + kBlock > first) {
                            ++strikes;
                            m_corrupt.push_back(block);
                        }
                        break;
                    }
                }
            }
        }
        // A vanished server takes precedence over a reset, and a reset over a pending status;
        // Record must come before Strike because Strike writes into that record.
        if (goneAt >= 0) {
            // The server is gone: this request and every later one get a
            // reset. Its address stays bound, so that no rig of a test
            // running beside it can take it over.
            Record(0);
            Strike(FaultKind::Gone, static_cast<std::uint64_t>(goneAt));
            m_mirror.gone = true;
            return Reset();
        }
        if (reset) {
            Record(0);
            Strike(FaultKind::Reset, first);
            return Reset();
        }
        if (m_pending.first != http::status::unknown) {
            auto [status, location] = m_pending;
            m_pending = {http::status::unknown, ""};
            if (status == http::status::found) {
                // "mirror:N" names another mirror of the rig.
                if (location.compare(0, 7, "mirror:") == 0) {
                    const size_t index = static_cast<size_t>(std::atoi(location.c_str() + 7));
                    if (index < m_rig.mirrors.size()) {
                        const MirrorState& other = *m_rig.mirrors[index];
                        location = "http://" + other.address +
                                   (other.port == 80 ? "" : ":" + std::to_string(other.port)) + target;
                    }
                }
                return Respond(status, "", {{http::field::location, location}});
            }
            return Respond(status, "<html><body>server error</body></html>");
        }
        if (head) {
            http::response<http::empty_body> response{http::status::ok, 11};
            response.set(http::field::accept_ranges, "bytes");
            if (!lengthHidden) response.set(http::field::content_length, std::to_string(reportedLength));
            response.keep_alive(m_request.keep_alive());
            // A HEAD answer with no length closes the connection afterwards instead of keeping it
            // alive.
            m_keepAlive = m_request.keep_alive() && !lengthHidden;
            std::ostringstream text;
            text << response.base();
            m_head = text.str();
            m_hasBody = false;
            Record(200);
            return WriteHead();
        }
        http::response<http::empty_body> response{ranged ? http::status::partial_content : http::status::ok, 11};
        response.set(http::field::accept_ranges, "bytes");
        // Without a length the body ends where the connection closes.
        if (!noLength) response.set(http::field::content_length, std::to_string(last - first + 1));
        if (ranged) {
            // A wrong range names the bytes one off from those sent.
            std::uint64_t named = first, namedLast = last;
            if (wrongRange) {
                // The named range is one byte later than the bytes sent, or one byte earlier when
                // the range already reaches the file's end.
                if (last + 1 < size) ++named, ++namedLast;
                else --named, --namedLast;
            }
            response.set(http::field::content_range, "bytes " + std::to_string(named) + "-" +
                                                         std::to_string(namedLast) + "/" + std::to_string(size));
        }
        // Without a Content-Length, only the close marks where the body ends, so the connection
        // cannot be kept alive.
        response.keep_alive(m_request.keep_alive() && !noLength);
        m_keepAlive = m_request.keep_alive() && !noLength;
        std::ostringstream text;
        text << response.base();
        m_head = text.str();
        m_hasBody = true;
        // The body cursor: m_next advances from first to last, and m_sent with m_start drive the
        // pacing by connectionRate.
        m_first = first;
        m_next = first;
        m_last = last;
        m_sent = 0;
        m_start = Clock::now();
        Record(ranged ? 206 : 200);
        WriteHead();
    }

    // Written once per answer; a body follows only for package responses, and every other answer
    // goes to Finish.
    void WriteHead() {
        auto self = shared_from_this();
        net::async_write(m_socket, net::buffer(m_head), [self](beast::error_code error, std::size_t) {
            if (error) return self->Close();
            if (self->m_hasBody) return self->SendBody();
            self->Finish();
        });
    }

    // Sends one chunk per call and calls itself again after each write, until the range is done, a
    // cut strikes, or the rig stops.
    void SendBody() {
        if (m_rig.stopping) return Close();
        if (m_next > m_last) return Finish();
        if (m_next == m_cutAt) {
            Strike(m_cutKind, m_cutAt);
            // Drop and ShortBody end the connection here. A Stall with no hold time keeps the
            // socket open and silent for good. A timed stall resumes after the pause and restarts
            // the pacing clock, so the pause is not made up by a burst.
            if (!m_stall) return Close();
            if (m_holdMs <= 0) return Hold();
            // A stall that ends: send the rest after the pause.
            m_cutAt = kNoLimit;
            auto self = shared_from_this();
            m_timer.expires_after(std::chrono::milliseconds(m_holdMs));
            m_timer.async_wait([self](beast::error_code error) {
                if (error || self->m_rig.stopping) return self->Close();
                self->m_start = Clock::now();
                self->m_sent = 0;
                self->SendBody();
            });
            return;
        }
        std::uint64_t length = std::min<std::uint64_t>(kChunk, m_last - m_next + 1);
        // Chunks end exactly at the cut and at the drip point, so those faults strike on the
        // configured byte.
        if (m_cutAt != kNoLimit && m_cutAt > m_next) length = std::min(length, m_cutAt - m_next);
        const bool dripping = m_dripAt != kNoLimit && m_next >= m_dripAt;
        if (dripping && m_next == m_dripAt) Strike(FaultKind::Drip, m_dripAt);
        if (m_dripAt != kNoLimit && m_dripAt > m_next) length = std::min(length, m_dripAt - m_next);
        // Once dripping starts, every byte goes out alone, with m_dripMs between bytes.
        if (dripping) length = 1;
        m_chunk.resize(static_cast<size_t>(length));
        m_rig.content->Fill(m_next, m_chunk.data(), m_chunk.size());
        // Every byte of a corrupt block inside this chunk is XORed. The strike is recorded once,
        // in the chunk that holds the block's first byte within this response, so a response
        // starting mid-block still records it.
        for (std::uint64_t block : m_corrupt) {
            const std::uint64_t from = std::max(m_next, block * kBlock);
            const std::uint64_t to = std::min(m_next + length, (block + 1) * kBlock);
            for (std::uint64_t at = from; at < to; ++at) m_chunk[static_cast<size_t>(at - m_next)] ^= 0x5A;
            // The block's first bad byte is on its way: the response carries it.
            if (from < to && from == std::max(m_first, block * kBlock)) Strike(FaultKind::Corrupt, block);
        }
        Clock::time_point due = Clock::now();
        const MirrorConfig& config = m_mirror.config;
        // For example, at 2 MiB/s after 1 MiB sent, the next chunk is due 0.5 s after m_start.
        if (config.connectionRate > 0)
            due = std::max(due, m_start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                                              static_cast<double>(m_sent) / config.connectionRate)));
        // Reserves the next slot for this mirror, so every connection of the mirror shares one
        // rate together.
        if (config.mirrorRate > 0) {
            std::lock_guard<std::mutex> guard(m_mirror.lock);
            Clock::time_point slot = std::max(Clock::now(), m_mirror.mirrorNext);
            m_mirror.mirrorNext = slot + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                                             static_cast<double>(length) / config.mirrorRate));
            due = std::max(due, slot);
        }
        if (dripping) due = std::max(due, Clock::now() + std::chrono::milliseconds(m_dripMs));
        auto self = shared_from_this();
        m_timer.expires_at(due);
        m_timer.async_wait([self](beast::error_code error) {
            if (error || self->m_rig.stopping) return self->Close();
            net::async_write(self->m_socket, net::buffer(self->m_chunk),
                             [self](beast::error_code error, std::size_t written) {
                                 if (error) return self->Close();
                                 // Only bytes actually written count, both toward the mirror's
                                 // total and toward this response's record.
                                 self->m_next += written;
                                 self->m_sent += written;
                                 {
                                     std::lock_guard<std::mutex> guard(self->m_mirror.lock);
                                     self->m_mirror.served += written;
                                     self->m_mirror.requests[self->m_recordIndex].bodyBytes += written;
                                 }
                                 self->SendBody();
                             });
        });
    }

    // Notes a fault in this response's record once it has struck.
    void Strike(FaultKind kind, std::uint64_t at) {
        // Needs Record to have run for this response, since it writes to m_recordIndex.
        std::lock_guard<std::mutex> guard(m_mirror.lock);
        m_mirror.requests[m_recordIndex].struck.push_back({kind, at});
    }

    // A stalled response: nothing more is sent; the socket stays open until
    // the client gives up or the rig stops.
    void Hold() {
        // Reads and discards whatever the client sends, so the session notices when the client
        // closes the connection.
        auto self = shared_from_this();
        m_socket.async_read_some(net::buffer(m_sink), [self](beast::error_code error, std::size_t) {
            if (error || self->m_rig.stopping) return self->Close();
            self->Hold();
        });
    }

    // A kept-alive connection goes back to reading the next request; otherwise the send side is
    // shut down before the socket closes.
    void Finish() {
        if (m_keepAlive && !m_rig.stopping) return Read();
        beast::error_code ignored;
        m_socket.shutdown(tcp::socket::shutdown_send, ignored);
        Close();
    }

    tcp::socket m_socket;
    net::steady_timer m_timer;
    MirrorRig::Impl& m_rig;
    MirrorState& m_mirror;
    beast::flat_buffer m_buffer;
    http::request<http::empty_body> m_request;
    std::string m_head;
    bool m_hasBody = false;
    bool m_keepAlive = false;
    std::uint64_t m_first = 0, m_next = 0, m_last = 0, m_sent = 0;
    std::uint64_t m_cutAt = kNoLimit;
    FaultKind m_cutKind = FaultKind::Drop;  // Drop, Stall or ShortBody: what happens at m_cutAt
    std::uint64_t m_dripAt = kNoLimit;
    int m_dripMs = 0;
    bool m_stall = false;
    int m_holdMs = 0;
    std::vector<std::uint64_t> m_corrupt;
    std::vector<Struck> m_struckAtStart;  // faults that shaped the answer itself, for its record
    std::vector<unsigned char> m_chunk;
    char m_sink[512];
    Clock::time_point m_start;
    size_t m_recordIndex = 0;
    // An unknown status means no Status or Redirect answer is pending.
    std::pair<http::status, std::string> m_pending{http::status::unknown, ""};
};

// Each accepted socket gets its own strand. The session is tracked weakly, expired entries are
// pruned, and the accept is armed again until an error occurs or the rig is stopping.
void MirrorRig::Impl::Accept(MirrorState& mirror) {
    mirror.acceptor->async_accept(net::make_strand(io), [this, &mirror](beast::error_code error, tcp::socket socket) {
        if (error || stopping) return;
        auto session = std::make_shared<Session>(std::move(socket), *this, mirror);
        {
            std::lock_guard<std::mutex> guard(sessionsLock);
            sessions.erase(std::remove_if(sessions.begin(), sessions.end(), [](auto& weak) { return weak.expired(); }),
                           sessions.end());
            sessions.push_back(session);
        }
        session->Read();
        Accept(mirror);
    });
}

MirrorRig::MirrorRig(Content content, std::string fileName)
    : m_content(content), m_fileName(std::move(fileName)), m_impl(std::make_unique<Impl>()) {
    // m_impl->content points at m_content, so the rig's content is read in place for as long as
    // the rig exists.
    m_impl->content = &m_content;
    m_impl->fileName = m_fileName;
}

// Stopping in the destructor joins the io threads before any state they use is freed.
MirrorRig::~MirrorRig() { Stop(); }

// path is matched against the exact request target; a positive delayMs sends the answer after that
// many milliseconds.
void MirrorRig::AddFile(const std::string& path, const std::string& body, int delayMs) {
    std::lock_guard<std::mutex> guard(m_impl->filesLock);
    m_impl->files[path] = {body, delayMs};
}

bool MirrorRig::Start(const std::vector<MirrorConfig>& mirrors, const RigOptions& options, std::string* error) {
    Impl& impl = *m_impl;
    bool refused = false;  // the port is closed to this process, on every address
    // Binds every mirror at prefix plus firstHost + i; any failure drops the whole attempt so that
    // another prefix can be tried.
    auto bindAll = [&](const std::string& prefix) -> bool {
        impl.mirrors.clear();
        for (size_t i = 0; i < mirrors.size(); ++i) {
            auto state = std::make_unique<MirrorState>();
            state->config = mirrors[i];
            state->strikes.assign(mirrors[i].faults.size(), 0);
            state->address = prefix + std::to_string(options.firstHost + static_cast<int>(i));
            state->port = options.port;
            beast::error_code code;
            auto acceptor = std::make_unique<tcp::acceptor>(net::make_strand(impl.io));
            tcp::endpoint endpoint(net::ip::make_address(state->address, code), options.port);
            if (code) return false;
            acceptor->open(endpoint.protocol(), code);
            if (!code) acceptor->set_option(net::socket_base::reuse_address(true), code);
            if (!code) acceptor->bind(endpoint, code);
            if (!code) acceptor->listen(net::socket_base::max_listen_connections, code);
            if (code) {
                // Access denied on one address means the port is closed to this process
                // everywhere, so further prefixes are not tried.
                refused = code == net::error::access_denied;
                if (error) *error = ListenError(state->address, options.port, code.message(), refused);
                return false;
            }
            state->acceptor = std::move(acceptor);
            impl.mirrors.push_back(std::move(state));
        }
        return true;
    };
    bool bound = false;
    if (!options.addressPrefix.empty()) {
        bound = bindAll(options.addressPrefix);
    } else {
        // Tests run in parallel processes: each takes the first free 127.B.0.x block.
        const int offset = static_cast<int>(GetCurrentProcessId() % 200);
        for (int attempt = 0; attempt < 250 && !bound && !refused; ++attempt)
            bound = bindAll("127." + std::to_string(10 + (offset + attempt) % 240) + ".0.");
    }
    if (!bound) {
        impl.mirrors.clear();
        return false;
    }
    impl.stopping = false;
    // The work guard is set up before the threads start, so io.run() does not return at once while
    // the acceptors wait.
    impl.work = std::make_unique<net::executor_work_guard<net::io_context::executor_type>>(impl.io.get_executor());
    for (auto& mirror : impl.mirrors) impl.Accept(*mirror);
    for (int i = 0; i < std::max(1, options.threads); ++i) impl.threads.emplace_back([&impl] { impl.io.run(); });
    return true;
}

void MirrorRig::Stop() {
    Impl& impl = *m_impl;
    // With no threads running, the rig never started or is already stopped, which makes a second
    // Stop a no-op.
    if (impl.threads.empty()) return;
    impl.stopping = true;
    // Every socket is closed on its own strand, so no handler runs beside it.
    for (auto& mirror : impl.mirrors) {
        tcp::acceptor* acceptor = mirror->acceptor.get();
        net::post(acceptor->get_executor(), [acceptor] {
            beast::error_code ignored;
            acceptor->close(ignored);
        });
    }
    {
        std::lock_guard<std::mutex> guard(impl.sessionsLock);
        for (auto& weak : impl.sessions)
            if (auto session = weak.lock()) net::post(session->Executor(), [session] { session->Close(); });
    }
    // With the guard gone, run() returns once the posted closes and their failing handlers have
    // run, and then the joins finish.
    impl.work.reset();
    for (std::thread& thread : impl.threads) thread.join();
    impl.threads.clear();
}

// Faults strike again as on a fresh mirror and GET indexes restart at 0; the request log and the
// served count are kept.
void MirrorRig::ResetFaults() {
    for (auto& mirror : m_impl->mirrors) {
        std::lock_guard<std::mutex> guard(mirror->lock);
        mirror->strikes.assign(mirror->strikes.size(), 0);
        mirror->packageGets = 0;
    }
}

int MirrorRig::MirrorCount() const { return static_cast<int>(m_impl->mirrors.size()); }

std::string MirrorRig::Address(int mirror) const { return m_impl->mirrors.at(static_cast<size_t>(mirror))->address; }

// Port 80 is left out of the host text, just as it is in the redirect locations built in Handle.
std::string MirrorRig::Host(int mirror) const {
    const MirrorState& state = *m_impl->mirrors.at(static_cast<size_t>(mirror));
    return state.port == 80 ? state.address : state.address + ":" + std::to_string(state.port);
}

std::string MirrorRig::Url(int mirror) const { return "http://" + Host(mirror) + "/download/" + m_fileName; }

// Returns a copy made under the mirror's lock, so the caller can read it while sessions keep
// appending.
std::vector<RequestRecord> MirrorRig::Requests(int mirror) const {
    const MirrorState& state = *m_impl->mirrors.at(static_cast<size_t>(mirror));
    std::lock_guard<std::mutex> guard(state.lock);
    return state.requests;
}

std::uint64_t MirrorRig::PackageBytesServed(int mirror) const {
    const MirrorState& state = *m_impl->mirrors.at(static_cast<size_t>(mirror));
    std::lock_guard<std::mutex> guard(state.lock);
    return state.served;
}

}  // namespace rig
