// The repair's state: who wrote each block, whom its bad copies make
// suspects, the block each repair fetches, and the bounded rounds.
#include <gtest/gtest.h>

#include "download/DownloadTypes.h"
#include "download/RepairBook.h"

namespace {

constexpr std::uint32_t kA = 1, kB = 2, kC = 4;
constexpr std::uint64_t kBlock = kHashBlockSize;

// A wrote block 0 and the first half of block 1, B the rest of block 1.
RepairBook SpanningLayout() {
    RepairBook book;
    book.Reset(4);
    book.NoteWritten(0, kBlock + kBlock / 2 - 1, kA);
    book.NoteWritten(kBlock + kBlock / 2, 2 * kBlock - 1, kB);
    return book;
}

TEST(RepairBookTest, AnOnlyWriterIsKnownBadAndTheWritersOfASpanningBlockAreSuspects) {
    RepairBook book = SpanningLayout();
    book.NoteBad(0);
    book.NoteBad(1);
    EXPECT_EQ(kA, book.Suspects(0));
    EXPECT_EQ(kA, book.KnownBad(0));
    // No digest says whose half of block 1 was bad.
    EXPECT_EQ(kA | kB, book.Suspects(1));
    EXPECT_EQ(0u, book.KnownBad(1));
    // Blocks nobody wrote, and blocks past the file, blame nobody.
    book.NoteBad(2);
    book.NoteBad(9);
    EXPECT_EQ(0u, book.Suspects(2));
    EXPECT_EQ(0u, book.Suspects(9));
}

// Once A sends block 1 bad alone, it explains the copy it wrote with B: B
// is no suspect any more. A copy that a known bad mirror did not write
// still blames all its writers.
TEST(RepairBookTest, AKnownBadWriterExplainsTheCopiesItWroteWithOthers) {
    RepairBook book = SpanningLayout();
    book.NoteBad(1);
    book.NoteRepairStarted(kBlock, 2 * kBlock - 1);
    book.NoteWritten(kBlock, 2 * kBlock - 1, kA);
    book.NoteBad(1);
    EXPECT_EQ(kA, book.KnownBad(1));
    EXPECT_EQ(kA, book.Suspects(1));
    book.NoteRepairStarted(kBlock, 2 * kBlock - 1);
    book.NoteWritten(kBlock, kBlock + 10, kB);
    book.NoteWritten(kBlock + 11, 2 * kBlock - 1, kC);
    book.NoteBad(1);
    EXPECT_EQ(kA | kB | kC, book.Suspects(1));
    // A new download forgets it all.
    book.Reset(4);
    EXPECT_EQ(0u, book.Suspects(1));
}

TEST(RepairBookTest, FreshRoundsAreFreeUpToTheirLimitAndRepeatRoundsAreBounded) {
    RepairBook book;
    book.Reset(1);
    // Three mirrors: up to four fresh rounds (the limit is reached, not passed).
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(book.BeginRound(true, 3, 2)) << i;
    EXPECT_EQ(0, book.RepeatRounds());
    // Past it a fresh round counts as a repeat one.
    EXPECT_TRUE(book.BeginRound(true, 3, 2));
    EXPECT_TRUE(book.BeginRound(false, 3, 2));
    EXPECT_EQ(2, book.RepeatRounds());
    EXPECT_FALSE(book.BeginRound(false, 3, 2));
    EXPECT_FALSE(book.BeginRound(true, 3, 2));
}

TEST(RepairBookTest, ARepairsBlockGoesToItsPieces) {
    RepairBook book;
    book.Reset(2);
    book.OpenPart(0);
    book.OpenRepair(5, 1);
    book.InheritPart(6, 5);
    std::size_t block = 9;
    ASSERT_TRUE(book.RepairedBlock(6, &block));
    EXPECT_EQ(1u, block);
    EXPECT_FALSE(book.RepairedBlock(0, &block));
    EXPECT_FALSE(book.RepairedBlock(3, &block));  // never entered
    book.InheritPart(7, 3);
    EXPECT_FALSE(book.RepairedBlock(7, &block));
}

}  // namespace
