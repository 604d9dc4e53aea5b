/*
 * Checks the header block against literal offsets and bytes, so a changed layout constant fails
 * here even if builder and reader still agree with each other. Build makes blocks through the real
 * builder and OldBlock writes the 87-byte layout by hand, as the builder only produces version 2.
 * The other tests read such blocks back, sometimes with single bytes altered, and probe each limit
 * from both sides.
 */
#include "codec/HeaderBlock.h"

#include <gtest/gtest.h>

#include "support/SampleDatabase.h"

namespace mero {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The range must lie within the block; nothing here checks it.
Bytes At(const Bytes& block, std::size_t offset, std::size_t count) {
  return Bytes(block.begin() + offset, block.begin() + offset + count);
}

Bytes Build(const DesktopDatabase& db, HeaderBlockProblem expected = HeaderBlockProblem::kNone) {
  // The 0xEE fill makes a byte that the builder forgot to clear show up as a difference from zero.
  Bytes block(kHeaderBlockSize, 0xEE);
  // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that returns
  // void.
  EXPECT_EQ(BuildHeaderBlock(db, block.data()), expected);
  return block;
}

bool ZeroFrom(const Bytes& block, std::size_t offset) {
  for (std::size_t i = offset; i < block.size(); ++i) {
    if (block[i] != 0) return false;
  }
  return true;
}

TEST(HeaderBlockTest, WorkedExampleBlock) {
  const auto db = testing::WorkedExampleDatabase();
  const Bytes block = Build(*db);
  EXPECT_EQ(At(block, 0, 2), (Bytes{0x00, 0x06}));
  Bytes labels(48, 0);
  std::memcpy(labels.data(), "Unfiled", 7);
  std::memcpy(labels.data() + 16, "Business", 8);
  std::memcpy(labels.data() + 32, "Personal", 8);
  EXPECT_EQ(At(block, 2, 48), labels);
  // Three labels of 16 bytes end at 2 + 48 = 50; the other thirteen slots, 208 bytes up to 258,
  // stay empty.
  EXPECT_EQ(At(block, 50, 208), Bytes(208, 0));
  // Sixteen ids followed by the last one given out, which is why 15 appears twice.
  EXPECT_EQ(At(block, 258, 17), (Bytes{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 15}));
  EXPECT_EQ(At(block, 275, 3), (Bytes{0, 0, 0}));
  EXPECT_EQ(At(block, 278, 2), (Bytes{0x00, 0x01}));
  EXPECT_EQ(At(block, 280, 2), (Bytes{0x80, 0x03}));
  EXPECT_EQ(At(block, 282, 4), (Bytes{0, 0, 0, 2}));
  // The bytes between the version and the field count are never written by the builder and must
  // stay zero.
  EXPECT_EQ(At(block, 286, 8), Bytes(8, 0));
  EXPECT_EQ(At(block, 294, 2), (Bytes{0x00, 0x04}));
  // Four entries of marker, type and size, two bytes each. The second, for example, is type 1 with
  // size 0x28, that is 40.
  EXPECT_EQ(At(block, 296, 24), (Bytes{0x7F, 0xFE, 0, 0, 0, 0, 0x7F, 0xFE, 0, 1, 0, 0x28,
                                       0x7F, 0xFE, 0, 2, 0, 2, 0x7F, 0xFE, 0, 4, 0, 3}));
  // The entries end at 296 + 4 * 6 = 320.
  EXPECT_TRUE(ZeroFrom(block, 320));
}

// The name slot takes 32 bytes whatever the length of the name, so the same four entries now run
// from 328 to 352.
TEST(HeaderBlockTest, DataSourceNameMovesTheEntries) {
  auto db = testing::WorkedExampleDatabase();
  db->m_dsn = "SALES";
  const Bytes block = Build(*db);
  EXPECT_EQ(At(block, 278, 2), (Bytes{0x00, 0x03}));
  Bytes dsn(32, 0);
  std::memcpy(dsn.data(), "SALES", 5);
  EXPECT_EQ(At(block, 296, 32), dsn);
  EXPECT_EQ(At(block, 328, 6), (Bytes{0x7F, 0xFE, 0, 0, 0, 0}));
  EXPECT_TRUE(ZeroFrom(block, 352));
}

TEST(HeaderBlockTest, NoFields) {
  DesktopDatabase db;
  const Bytes block = Build(db);
  EXPECT_EQ(At(block, 294, 2), (Bytes{0, 0}));
  EXPECT_TRUE(ZeroFrom(block, 296));
}

// The limits follow from the entry start: 296 + 6 * 200 = 1496 fits and 1502 does not; with a
// name, 328 + 6 * 195 = 1498 fits and 1504 does not.
TEST(HeaderBlockTest, WhatTheBlockCannotHoldIsRefused) {
  struct Case {
    const char* name;
    std::size_t fields;
    std::string dsn;
    HeaderBlockProblem problem;
  };
  const Case cases[] = {
      {"200 fields", 200, "", HeaderBlockProblem::kNone},
      {"201 fields", 201, "", HeaderBlockProblem::kTooManyFields},
      {"195 fields with a dsn", 195, "D", HeaderBlockProblem::kNone},
      {"196 fields with a dsn", 196, "D", HeaderBlockProblem::kTooManyFields},
      {"dsn of 31", 1, std::string(31, 'd'), HeaderBlockProblem::kNone},
      {"dsn of 32", 1, std::string(32, 'd'), HeaderBlockProblem::kDsnTooLong},
  };
  for (const Case& c : cases) {
    DesktopDatabase db;
    // The two bytes of the size differ, so a byte swap on only one side of the round trip would be
    // noticed.
    db.SetFields(std::vector<FieldDescriptor>(c.fields, FieldDescriptor{kFieldByteArray, 0x0102}));
    db.m_dsn = c.dsn;
    const Bytes block = Build(db, c.problem);
    if (c.problem != HeaderBlockProblem::kNone) {
      // The block held 0xEE before the call, so this proves that a refusal clears it as well.
      EXPECT_EQ(block, Bytes(kHeaderBlockSize, 0)) << c.name;
      continue;
    }
    HeaderBlockInfo info;
    ASSERT_EQ(ReadHeaderBlock(block.data(), block.size(), &info), kStatusOk) << c.name;
    EXPECT_EQ(info.fields, db.Fields()) << c.name;
    EXPECT_EQ(info.dsn, c.dsn) << c.name;
  }
}

TEST(HeaderBlockTest, ReadBackWhatWasBuilt) {
  auto db = testing::WorkedExampleDatabase();
  db->m_dsn = "SALES";
  db->m_syncMode = kSyncModePdaToPc;
  const Bytes block = Build(*db);
  HeaderBlockInfo info;
  ASSERT_EQ(ReadHeaderBlock(block.data(), block.size(), &info), kStatusOk);
  EXPECT_EQ(info.flags, 3);
  EXPECT_TRUE(info.mirrored);
  EXPECT_EQ(info.syncMode, kSyncModePdaToPc);
  EXPECT_EQ(info.formatVersion, 2);
  EXPECT_EQ(info.fieldCount, 4);
  EXPECT_EQ(info.dsn, "SALES");
  EXPECT_EQ(info.fields, testing::WorkedExampleFields());
}

// A block in the older layout: entries of 87 bytes.
Bytes OldBlock(std::uint16_t fields, std::size_t size = kHeaderBlockSize) {
  // Zero-filled, so the entries carry no marker: the reader is expected to take type and size
  // without one.
  Bytes block(size, 0);
  block[285] = 0;  // version 0
  block[294] = static_cast<std::uint8_t>(fields >> 8);
  block[295] = static_cast<std::uint8_t>(fields);
  // Stops when the six bytes in use would pass the end, so a count too large for the block can be
  // asked for without writing outside it.
  for (std::size_t i = 0; i < fields && 296 + 87 * i + 6 <= size; ++i) {
    block[296 + 87 * i + 3] = kFieldString;
    block[296 + 87 * i + 5] = static_cast<std::uint8_t>(i);
  }
  return block;
}

// Thirteen entries end at 296 + 87 * 13 = 1427 and fit; a fourteenth would end at 1514.
TEST(HeaderBlockTest, OlderLayout) {
  const Bytes block = OldBlock(13);
  HeaderBlockInfo info;
  ASSERT_EQ(ReadHeaderBlock(block.data(), block.size(), &info), kStatusOk);
  EXPECT_EQ(info.formatVersion, 0);
  ASSERT_EQ(info.fields.size(), 13u);
  EXPECT_EQ(info.fields[12], (FieldDescriptor{kFieldString, 12}));
  const Bytes tooMany = OldBlock(14);
  EXPECT_EQ(ReadHeaderBlock(tooMany.data(), tooMany.size(), &info), kStatusDesktopOpenFailed);
  // The same info held thirteen fields from the read before, so this shows that a failing read
  // also drops old results.
  EXPECT_TRUE(info.fields.empty());
}

TEST(HeaderBlockTest, ReadRefusals) {
  auto db = testing::WorkedExampleDatabase();
  const Bytes good = Build(*db);
  struct Case {
    const char* name;
    Bytes block;
    Status status;
  };
  Bytes version1 = good;
  // Byte 285 is the low byte of the big-endian version that starts at 282.
  version1[285] = 1;
  Bytes version3 = good;
  version3[285] = 3;
  Bytes manyFields = good;
  manyFields[294] = 0;
  manyFields[295] = 201;
  Bytes mirroredMany = good;
  // Setting the mirrored bit moves the entry start to 328, so 196 fields, which would fit without
  // a name, now end at 1504.
  mirroredMany[279] = 3;
  mirroredMany[295] = 196;
  // The shortened blocks cut at the exact edges: four entries need 320 bytes, so 319 fails, and
  // 295 is one byte less than the fixed part.
  const Case cases[] = {
      {"version 1", version1, kStatusHandheldOpenFailed},
      {"version 3", version3, kStatusHandheldOpenFailed},
      {"201 fields", manyFields, kStatusDesktopOpenFailed},
      {"196 fields with a dsn", mirroredMany, kStatusDesktopOpenFailed},
      {"entries past the bytes read", Bytes(good.begin(), good.begin() + 319),
       kStatusDesktopOpenFailed},
      {"entries end with the bytes read", Bytes(good.begin(), good.begin() + 320), kStatusOk},
      {"too short for a header", Bytes(good.begin(), good.begin() + 295), kStatusSkipDatabase},
      {"standard category block only", Bytes(good.begin(), good.begin() + 276),
       kStatusSkipDatabase},
      {"empty", Bytes(), kStatusSkipDatabase},
  };
  for (const Case& c : cases) {
    HeaderBlockInfo info;
    // Exactly sized copies: a read past them is an address-sanitizer report.
    std::vector<std::uint8_t> exact(c.block);
    // An empty vector may return any pointer from data(), so null is passed explicitly to reach
    // that check.
    EXPECT_EQ(ReadHeaderBlock(exact.empty() ? nullptr : exact.data(), exact.size(), &info),
              c.status)
        << c.name;
  }
  HeaderBlockInfo info;
  EXPECT_EQ(ReadHeaderBlock(version1.data(), version1.size(), &info), kStatusHandheldOpenFailed);
  // The refused version must still be reported, since the caller logs it.
  EXPECT_EQ(info.formatVersion, 1);
}

TEST(HeaderBlockTest, MarkSynchronizedSetsBitZeroOnly) {
  Bytes block(kHeaderBlockSize, 0);
  // Other bits are set in both flag bytes to show that they survive.
  block[278] = 0x12;
  block[279] = 0x02;
  MarkHeaderBlockSynchronized(block.data(), block.size());
  EXPECT_EQ(At(block, 278, 2), (Bytes{0x12, 0x03}));
  // With 279 bytes only the first of the two flag bytes exists, so nothing may be written.
  Bytes shortBlock(279, 0);
  MarkHeaderBlockSynchronized(shortBlock.data(), shortBlock.size());
  EXPECT_EQ(shortBlock, Bytes(279, 0));
}

TEST(HeaderBlockTest, DatabaseNameMustFitItsField) {
  char field[kDbNameSize];
  EXPECT_TRUE(CopyDatabaseName(std::string(31, 'n'), field));
  EXPECT_EQ(std::string(field), std::string(31, 'n'));
  EXPECT_FALSE(CopyDatabaseName(std::string(32, 'n'), field));
  // The field still held the 31-character name, so an empty string here means that the refusal
  // cleared it.
  EXPECT_EQ(field[0], '\0');
  // The length is given because the constructor would otherwise end the string at the NUL.
  EXPECT_FALSE(CopyDatabaseName(std::string("a\0b", 3), field));
}

}  // namespace
}  // namespace mero
