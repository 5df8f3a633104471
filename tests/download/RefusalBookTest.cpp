// The refusal bookkeeping of each range, without threads or mirrors.
#include <gtest/gtest.h>

#include <curl/curl.h>

#include "download/RefusalBook.h"

namespace {

constexpr std::uint32_t kA = 1, kB = 2, kCdn = 1u << 30;

TEST(RefusalBookTest, FailuresWithoutProgressAreRefusalsOrThisMachinesAndProgressClearsThem) {
    RefusalBook book;
    book.Open(0);
    book.NoteEnd(0, false, CURLE_HTTP_RETURNED_ERROR, kA, 1);
    book.NoteEnd(0, false, CURLE_COULDNT_CONNECT, kCdn, 1);
    book.NoteEnd(0, false, CURLE_WRITE_ERROR, kB, 1);  // the target refused the bytes: no mirror's fault
    EXPECT_EQ(kA | kCdn, book.Refused(0));
    EXPECT_EQ(1, book.LocalFailures(0));
    EXPECT_TRUE(book.HasAny(0));
    // A failure after progress is none of them, and clears the range's record.
    book.NoteEnd(0, true, CURLE_RECV_ERROR, kB, 2);
    EXPECT_EQ(0u, book.Refused(0));
    EXPECT_EQ(0, book.LocalFailures(0));
    EXPECT_FALSE(book.HasAny(0));
    book.NoteEnd(0, false, CURLE_PARTIAL_FILE, kB, 2);
    book.NoteProgress(0);
    EXPECT_FALSE(book.HasAny(0));
    EXPECT_EQ(0u, book.Closed(0, 2));
}

// A refusal wears off: the k-th refusal in a row rests the mirror for
// 2^(k-1) passes after the next one, and the third keeps it off the range
// until progress.
TEST(RefusalBookTest, ARefusalRestsTheMirrorForLongerEachTimeAndTheThirdEndsItsTurn) {
    RefusalBook book;
    book.Open(0);
    struct Step {
        std::uint64_t pass;   // the pass at which the refusal came
        std::uint64_t until;  // the first pass at which the mirror is open again; 0: never
    };
    const Step steps[] = {{4, 6}, {6, 9}, {9, 0}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.pass);
        EXPECT_EQ(0u, book.Closed(0, step.pass) & kA);
        book.NoteEnd(0, false, CURLE_HTTP_RETURNED_ERROR, kA, step.pass);
        EXPECT_EQ(kA, book.Closed(0, step.pass) & kA);
        if (step.until) {
            EXPECT_EQ(kA, book.Closed(0, step.until - 1) & kA);
            EXPECT_EQ(0u, book.Closed(0, step.until) & kA);
            EXPECT_EQ(0u, book.Exhausted(0));
        } else {
            EXPECT_EQ(kA, book.Closed(0, step.pass + 1000));
            EXPECT_EQ(kA, book.Exhausted(0));
        }
    }
    // Another mirror's count is its own; progress opens every mirror again.
    book.NoteEnd(0, false, CURLE_GOT_NOTHING, kB, 9);
    EXPECT_EQ(kA | kB, book.Closed(0, 10));
    EXPECT_EQ(kA, book.Closed(0, 11));
    book.NoteProgress(0);
    EXPECT_EQ(0u, book.Closed(0, 11));
    EXPECT_EQ(0u, book.Exhausted(0));
}

TEST(RefusalBookTest, ARangeTakesItsRecordAlongAndAPartOfItsOwnStartsEmpty) {
    RefusalBook book;
    book.Open(0);
    book.Open(1);
    book.NoteEnd(0, false, CURLE_HTTP_RETURNED_ERROR, kA, 3);
    book.NoteEnd(0, false, CURLE_OUT_OF_MEMORY, kA, 3);
    // A retry (or split piece) of part 0 takes its record, rests included;
    // ids need not be adjacent.
    book.Inherit(7, 0);
    EXPECT_EQ(kA, book.Refused(7));
    EXPECT_EQ(kA, book.Closed(7, 4));
    EXPECT_EQ(0u, book.Closed(7, 5));
    EXPECT_EQ(1, book.LocalFailures(7));
    // The copy is its own: progress on it leaves part 0's record alone.
    book.NoteProgress(7);
    EXPECT_EQ(kA, book.Refused(0));
    // A repair opens a range of its own; ids never entered have no record.
    book.Open(0);
    EXPECT_FALSE(book.HasAny(0));
    EXPECT_FALSE(book.HasAny(1));
    EXPECT_EQ(0u, book.Refused(42));
    EXPECT_EQ(0u, book.Closed(-1, 0));
    book.Inherit(8, 42);
    EXPECT_FALSE(book.HasAny(8));
}

}  // namespace
