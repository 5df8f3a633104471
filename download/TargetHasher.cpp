/*
 * Computes MD5 digests of the download target while it is still being written: one running digest
 * over the whole file and one digest per block. Reset must come first, because it sizes the block
 * table and the read buffer; until then Step does nothing and returns false. Step is called
 * repeatedly with the merged written ranges. Each call either digests one fully written block or
 * feeds the next piece of the gap-free prefix into the whole digest. FinishWhole and FinishBlocks
 * then read only what Step has not already covered. Every member is guarded by m_digestLock, and
 * the file is read only through TargetFile::ReadAt.
 */
#include "download/TargetHasher.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>

#include "download/TargetFile.h"

namespace {
// Size of the shared read buffer (1 MiB), so it caps each read that Step makes for the whole
// digest and each ReadAt inside DigestRange.
constexpr std::size_t kReadPiece = 1u << 20;
// Threads that digest the blocks left at the finish test.
constexpr std::size_t kMaxFinishThreads = 4;
}  // namespace

// Each byte becomes two digits, high nibble first; for example, the byte 0x3C gives 3 and then C,
// so "3C".
std::string DigestHex(const unsigned char digest[16]) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text(32, '0');
    for (int i = 0; i < 16; ++i) {
        text[2 * i] = kDigits[digest[i] >> 4];
        text[2 * i + 1] = kDigits[digest[i] & 15];
    }
    return text;
}

// Pairs compare by start and then by end. Empty or inverted ranges are dropped, and a range that
// overlaps or touches the last kept one extends it. Example: {[5,9), [0,5), [7,12), [3,3)} sorts
// to [0,5), [3,3), [5,9), [7,12). The range [3,3) is dropped, [5,9) joins to make [0,9), and
// [7,12) gives [0,12).
TargetHasher::Ranges TargetHasher::Merge(Ranges ranges) {
    std::sort(ranges.begin(), ranges.end());
    Ranges merged;
    for (const auto& range : ranges) {
        if (range.second <= range.first) continue;
        if (!merged.empty() && range.first <= merged.back().second)
            merged.back().second = std::max(merged.back().second, range.second);
        else merged.push_back(range);
    }
    return merged;
}

void TargetHasher::Reset(std::uint64_t size, std::uint64_t blockSize) {
    std::lock_guard<std::mutex> guard(m_digestLock);
    m_size = size;
    // A block size of 0 is taken as 1, so the divisions below never divide by zero.
    m_blockSize = blockSize ? blockSize : 1;
    Md5::Init(m_whole);
    m_wholeConsumed = 0;
    // The block count rounds up. For 2.5 MiB in 1 MiB blocks there are 3 entries, and the last
    // covers only 0.5 MiB.
    m_blocks.assign(static_cast<std::size_t>((size + m_blockSize - 1) / m_blockSize), std::string());
    m_nextBlock = 0;
    // A non-empty buffer is also what lets Step run.
    m_buffer.resize(kReadPiece);
}

// The number of bytes already fed into the whole-file digest, read under the same lock that Step
// and FinishWhole use to advance it.
std::uint64_t TargetHasher::WholeConsumed() const {
    std::lock_guard<std::mutex> guard(m_digestLock);
    return m_wholeConsumed;
}

namespace {
// MD5 of file bytes [start, end) read through `buffer`; "" when the file
// holds none of them (it ends before `start`).
std::string DigestRange(TargetFile& file, std::uint64_t start, std::uint64_t end, std::vector<unsigned char>& buffer) {
    Md5::Context context;
    Md5::Init(context);
    // Reads in buffer-sized pieces and stops at the first short read, which is where the file
    // ends. A range the file holds only in part yields the digest of the bytes that are present.
    std::uint64_t at = start;
    while (at < end) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(end - at, buffer.size()));
        const std::size_t got = file.ReadAt(at, buffer.data(), want);
        Md5::Update(context, buffer.data(), got);
        at += got;
        if (got < want) break;
    }
    if (at == start) return std::string();
    unsigned char digest[16];
    Md5::Final(context, digest);
    return DigestHex(digest);
}
}  // namespace

std::string DigestFileRange(TargetFile& file, std::uint64_t start, std::uint64_t end) {
    // The buffer is one byte larger than the range when the range is under 1 MiB, so such a range
    // is read in a single ReadAt.
    std::vector<unsigned char> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(kReadPiece, end - start)) + 1);
    return DigestRange(file, start, end, buffer);
}

// The block covers [start, min(size, start + blockSize)). It uses m_buffer, so the caller must
// hold m_digestLock. It returns false when the file holds none of the block's bytes.
bool TargetHasher::DigestBlock(TargetFile& file, std::size_t block) {
    const std::uint64_t start = static_cast<std::uint64_t>(block) * m_blockSize;
    m_blocks[block] = DigestRange(file, start, std::min(m_size, start + m_blockSize), m_buffer);
    return !m_blocks[block].empty();
}

void TargetHasher::DigestBlocks(TargetFile& file, const std::vector<std::size_t>& blocks) {
    // The blocks are independent: a few threads share them, each with its
    // own buffer; each thread writes only the entries it took.
    const unsigned hardware = std::thread::hardware_concurrency();
    // Thread count is min(blocks, hardware threads with 1 when unknown, 4). Example: 10 blocks on
    // 8 cores gives 4 threads, this one plus 3 helpers.
    const std::size_t wanted = std::min<std::size_t>({blocks.size(), hardware ? hardware : 1, kMaxFinishThreads});
    std::atomic<std::size_t> next{0};
    auto work = [&](std::vector<unsigned char>& buffer) {
        // next++ is atomic, so each index is claimed by exactly one thread and every block is
        // digested once.
        for (std::size_t i = next++; i < blocks.size(); i = next++) {
            const std::uint64_t start = static_cast<std::uint64_t>(blocks[i]) * m_blockSize;
            m_blocks[blocks[i]] = DigestRange(file, start, std::min(m_size, start + m_blockSize), buffer);
        }
    };
    std::vector<std::thread> helpers;
    for (std::size_t i = 1; i < wanted; ++i) {
        // Thread creation can throw. The loop then stops, and the calling thread's own work loop
        // takes whatever blocks remain.
        try {
            helpers.emplace_back([&work] {
                std::vector<unsigned char> buffer(kReadPiece);
                work(buffer);
            });
        } catch (const std::exception&) {
            break;  // fewer helpers; this thread does the rest
        }
    }
    // The calling thread works with m_buffer. The joins keep next, blocks and file alive until
    // every helper has finished.
    work(m_buffer);
    for (std::thread& helper : helpers) helper.join();
}

// Expects `written` in the form Merge returns, so a block counts as covered only when a single
// range spans it, and the prefix is the first range only when that range starts at 0.
bool TargetHasher::Step(TargetFile& file, const Ranges& written) {
    std::lock_guard<std::mutex> guard(m_digestLock);
    // The buffer is empty before Reset, so no work is done then.
    if (m_buffer.empty()) return false;
    // Blocks first: the finish test needs them, and the whole digest only
    // when a block differs.
    for (std::size_t i = 0; i < m_blocks.size(); ++i) {
        // The search starts after the last block digested and wraps around. Example: with 5 blocks
        // and m_nextBlock 3, it checks 3, 4, 0, 1, 2. m_nextBlock may equal the block count, and
        // the modulo brings that back to 0.
        const std::size_t block = (m_nextBlock + i) % m_blocks.size();
        if (!m_blocks[block].empty()) continue;
        const std::uint64_t start = static_cast<std::uint64_t>(block) * m_blockSize;
        const std::uint64_t end = std::min(m_size, start + m_blockSize);
        const bool covered = std::any_of(written.begin(), written.end(), [&](const auto& range) {
            return range.first <= start && range.second >= end;
        });
        if (!covered) continue;
        m_nextBlock = block + 1;
        return DigestBlock(file, block);
    }
    // Then the whole digest along the written prefix.
    const std::uint64_t prefix = !written.empty() && written.front().first == 0 ? written.front().second : 0;
    if (prefix > m_wholeConsumed) {
        // Reads end at block boundaries, so that a block read whole for the
        // whole digest gets its own digest from the same bytes.
        const std::uint64_t blockEnd = (m_wholeConsumed / m_blockSize + 1) * m_blockSize;
        const std::uint64_t until = std::min({prefix, blockEnd, m_wholeConsumed + m_buffer.size()});
        const std::size_t want = static_cast<std::size_t>(until - m_wholeConsumed);
        const std::size_t got = file.ReadAt(m_wholeConsumed, m_buffer.data(), want);
        // Nothing was read, so report no progress rather than loop.
        if (got == 0) return false;
        const std::size_t block = static_cast<std::size_t>(m_wholeConsumed / m_blockSize);
        const std::uint64_t blockStart = static_cast<std::uint64_t>(block) * m_blockSize;
        const std::uint64_t blockLast = std::min(m_size, blockStart + m_blockSize);
        // The block digest is taken only when this read spans the whole block (the short last
        // block included) and the block is still undigested. A read cut short by the prefix leaves
        // the block for a later Step or for FinishBlocks.
        if (m_wholeConsumed == blockStart && m_wholeConsumed + got == blockLast && block < m_blocks.size() &&
            m_blocks[block].empty()) {
            Md5::Context context;
            Md5::Init(context);
            Md5::Update(context, m_buffer.data(), got);
            unsigned char digest[16];
            Md5::Final(context, digest);
            m_blocks[block] = DigestHex(digest);
        }
        Md5::Update(m_whole, m_buffer.data(), got);
        m_wholeConsumed += got;
        return true;
    }
    return false;
}

// Reads from m_wholeConsumed to m_size and stops at a short read. For a file shorter than m_size,
// the digest therefore covers only the bytes the file holds.
std::string TargetHasher::FinishWhole(TargetFile& file) {
    std::lock_guard<std::mutex> guard(m_digestLock);
    if (m_buffer.empty()) m_buffer.resize(kReadPiece);
    while (m_wholeConsumed < m_size) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(m_size - m_wholeConsumed, m_buffer.size()));
        const std::size_t got = file.ReadAt(m_wholeConsumed, m_buffer.data(), want);
        Md5::Update(m_whole, m_buffer.data(), got);
        m_wholeConsumed += got;
        if (got < want) break;  // a short file
    }
    // Finalising a copy leaves m_whole open, so the running digest is not closed and a later call
    // can continue from it.
    Md5::Context copy = m_whole;
    unsigned char digest[16];
    Md5::Final(copy, digest);
    return DigestHex(digest);
}

// Collects the undigested blocks and digests them in parallel. It then returns the leading digests
// up to the first block that holds no bytes. Example: with 3 blocks and a file holding 1.2 blocks,
// block 1 gets the digest of its partial bytes, block 2 stays "", and 2 digests are returned.
std::vector<std::string> TargetHasher::FinishBlocks(TargetFile& file) {
    std::lock_guard<std::mutex> guard(m_digestLock);
    if (m_buffer.empty()) m_buffer.resize(kReadPiece);
    std::vector<std::size_t> missing;
    for (std::size_t block = 0; block < m_blocks.size(); ++block)
        if (m_blocks[block].empty()) missing.push_back(block);
    if (!missing.empty()) DigestBlocks(file, missing);
    std::vector<std::string> digests;
    for (std::size_t block = 0; block < m_blocks.size(); ++block) {
        if (m_blocks[block].empty()) break;  // the file ends before it
        digests.push_back(m_blocks[block]);
    }
    return digests;
}
