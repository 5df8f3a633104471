// The repair's state: who wrote each block, who sent bad copies of it, the
// mirrors each repair keeps off, and the bounded rounds.
#include <gtest/gtest.h>

#include "download/DownloadTypes.h"
#include "download/RepairBook.h"

namespace {

constexpr std::uint32_t kA = 1, kB = 2, kC = 4;
constexpr std::uint64_t kBlock = kHashBlockSize;

TEST(RepairBookTest, ABadBlockBlamesItsWritersAndAnOnlyWriterAlone) {
    RepairBook book;
    book.Reset(4);
    // A wrote block 0 and the first half of block 1, B the rest of block 1.
    book.NoteWritten(0, kBlock + kBlock / 2 - 1, kA);
    book.NoteWritten(kBlock + kBlock / 2, 2 * kBlock - 1, kB);
    book.NoteBad(0);
    book.NoteBad(1);
    EXPECT_EQ(kA, book.BadCopies(0));
    EXPECT_EQ(kA, book.SoleBadCopies(0));
    EXPECT_EQ(kA | kB, book.BadCopies(1));
    EXPECT_EQ(0u, book.SoleBadCopies(1));
    // The repair of block 1 starts its writers afresh; C's copy is bad too,
    // and the bad copies add up.
    book.NoteRepairStarted(kBlock, 2 * kBlock - 1);
    book.NoteWritten(kBlock, 2 * kBlock - 1, kC);
    book.NoteBad(1);
    EXPECT_EQ(kA | kB | kC, book.BadCopies(1));
    EXPECT_EQ(kC, book.SoleBadCopies(1));
    // Blocks past the file are ignored.
    book.NoteBad(9);
    EXPECT_EQ(0u, book.BadCopies(9));
    // A new download forgets it all.
    book.Reset(4);
    EXPECT_EQ(0u, book.BadCopies(1));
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

TEST(RepairBookTest, ARepairsMirrorsToKeepOffGoToItsPieces) {
    RepairBook book;
    book.Reset(2);
    book.OpenPart(0);
    book.SetAvoid(5, kA | kB);
    book.InheritPart(6, 5);
    EXPECT_EQ(kA | kB, book.Avoid(6));
    EXPECT_EQ(0u, book.Avoid(0));
    EXPECT_EQ(0u, book.Avoid(3));  // never entered
    book.InheritPart(7, 3);
    EXPECT_EQ(0u, book.Avoid(7));
}

}  // namespace
