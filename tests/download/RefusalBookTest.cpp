// The refusal bookkeeping of each range, without threads or mirrors.
#include <gtest/gtest.h>

#include <curl/curl.h>

#include "download/RefusalBook.h"

namespace {

constexpr std::uint32_t kA = 1, kB = 2, kCdn = 1u << 30;

TEST(RefusalBookTest, FailuresWithoutProgressAreRefusalsOrThisMachinesAndProgressClearsThem) {
    RefusalBook book;
    book.Open(0);
    book.NoteEnd(0, false, CURLE_HTTP_RETURNED_ERROR, kA);
    book.NoteEnd(0, false, CURLE_COULDNT_CONNECT, kCdn);
    book.NoteEnd(0, false, CURLE_WRITE_ERROR, kB);  // the target refused the bytes: no mirror's fault
    EXPECT_EQ(kA | kCdn, book.Refused(0));
    EXPECT_EQ(1, book.LocalFailures(0));
    EXPECT_TRUE(book.HasAny(0));
    // A failure after progress is none of them, and clears the range's record.
    book.NoteEnd(0, true, CURLE_RECV_ERROR, kB);
    EXPECT_EQ(0u, book.Refused(0));
    EXPECT_EQ(0, book.LocalFailures(0));
    EXPECT_FALSE(book.HasAny(0));
    book.NoteEnd(0, false, CURLE_PARTIAL_FILE, kB);
    book.NoteProgress(0);
    EXPECT_FALSE(book.HasAny(0));
}

TEST(RefusalBookTest, ARangeTakesItsRecordAlongAndAPartOfItsOwnStartsEmpty) {
    RefusalBook book;
    book.Open(0);
    book.Open(1);
    book.NoteEnd(0, false, CURLE_HTTP_RETURNED_ERROR, kA);
    book.NoteEnd(0, false, CURLE_OUT_OF_MEMORY, kA);
    // A retry (or split piece) of part 0 takes its record; ids need not be adjacent.
    book.Inherit(7, 0);
    EXPECT_EQ(kA, book.Refused(7));
    EXPECT_EQ(1, book.LocalFailures(7));
    // The copy is its own: progress on it leaves part 0's record alone.
    book.NoteProgress(7);
    EXPECT_EQ(kA, book.Refused(0));
    // A repair opens a range of its own; ids never entered have no record.
    book.Open(0);
    EXPECT_FALSE(book.HasAny(0));
    EXPECT_FALSE(book.HasAny(1));
    EXPECT_EQ(0u, book.Refused(42));
    EXPECT_EQ(0u, book.Refused(-1));
    book.Inherit(8, 42);
    EXPECT_FALSE(book.HasAny(8));
}

}  // namespace
