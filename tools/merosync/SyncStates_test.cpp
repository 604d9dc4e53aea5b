// The summary's picture of a folder: a desktop file read whole is known by
// its bytes, and a later capture takes its records from an earlier one only
// while those bytes are the same.
#include "merosync/SyncStates.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "handheld/Handheld.h"
#include "image/ImageFiles.h"
#include "image/PdbFile.h"
#include "image/testing/ImageTesting.h"
#include "merosync/DesktopFileScan.h"
#include "merosync/testing/SyncFolders.h"
#include "platform/posix/PosixFileSystem.h"

namespace merosync {
namespace {

using mero::image::testing::ReadBytes;
using mero::image::testing::TempFolder;
using mero::image::testing::WriteBytes;

// Gives a side's records as "id=text" strings in the order the side holds them, so comparing two
// lists checks IDs, contents and order together. One trailing NUL is dropped through the view
// alone; the side's own bytes are not touched.
std::vector<std::string> Contents(const SideState& side) {
  std::vector<std::string> contents;
  for (const SideRecord& record : side.records) {
    std::string_view content = side.Content(record);
    if (!content.empty() && content.back() == '\0') content.remove_suffix(1);  // the text's NUL
    contents.push_back(std::to_string(record.id) + "=" + std::string(content));
  }
  return contents;
}

// The 3,000 numbered lines come to 31,890 bytes (10 of 8 bytes, 90 of 9, 900 of 10 and 2,000 of
// 11), which is the size the fingerprint has to report.
TEST(FingerprintTest, TheSameBytesReadInAnyPiecesGiveTheSameFingerprint) {
  TempFolder folder;
  mero::PosixFileSystem files;
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "line " + std::to_string(i) + "\r\n";
  const std::string path = folder / "a.cdb";
  WriteBytes(path, std::vector<std::uint8_t>(text.begin(), text.end()));
  FileFingerprint whole;
  ASSERT_TRUE(FingerprintFile(files, path, &whole));
  EXPECT_EQ(whole.size, text.size());

  // One byte changed anywhere, or one byte more or less, is another file.
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::string changedFirst = text, changedLast = text, swapped = text;
  changedFirst[0] = 'L';
  // Counted from the end, the last two bytes are CR and LF, so this hits the final digit of 2999
  // and leaves the line ending alone.
  changedLast[text.size() - 3] = 'X';
  std::swap(swapped[100], swapped[108]);
  const std::vector<Case> others = {{"first byte", changedFirst},
                                    {"a byte near the end", changedLast},
                                    {"two bytes a word apart swapped", swapped},
                                    {"one byte more", text + "x"},
                                    {"one byte less", text.substr(0, text.size() - 1)},
                                    {"empty", ""}};
  // Each variant replaces the file at the same path, so the path cannot be what tells two
  // fingerprints apart.
  for (const Case& c : others) {
    WriteBytes(path, std::vector<std::uint8_t>(c.bytes.begin(), c.bytes.end()));
    FileFingerprint other;
    // The empty file is among these cases: it has to be read with success and merely differ,
    // unlike the missing file below, where the call itself returns false.
    ASSERT_TRUE(FingerprintFile(files, path, &other)) << c.what;
    EXPECT_FALSE(other == whole) << c.what;
  }
  FileFingerprint missing;
  EXPECT_FALSE(FingerprintFile(files, folder / "missing.cdb", &missing));
}

class CaptureTest : public ::testing::Test {
 protected:
  // Gives both sides the same two records. The handheld's come from a .pdb written to the folder,
  // parsed and moved into handheld_; the desktop's are written separately by WriteDesktop. If an
  // ASSERT fails here, the test body is not run.
  void SetUp() override {
    testing::WriteTextDatabase(root_.Path(), "Notes", 0, {{1, 0, "one"}, {2, 0, "two"}});
    std::vector<std::uint8_t> bytes;
    std::string problem;
    ASSERT_TRUE(mero::image::ReadWholeFile(root_ / "Notes.pdb", &bytes, &problem)) << problem;
    mero::handheld::Database db;
    ASSERT_EQ(mero::image::ParsePdb(bytes, &db, &problem), mero::image::PdbKind::kRecords)
        << problem;
    ASSERT_EQ(handheld_.AddDatabase(std::move(db)), mero::kStatusOk);
    WriteDesktop({testing::DesktopText(1, 0, "one"), testing::DesktopText(2, 0, "two")});
  }
  // Builds a new database with a single string field from the given records, so a call describes
  // the whole file and not an addition to it. The ASSERTs leave only this helper; a test that
  // calls it goes on after a failure.
  void WriteDesktop(const std::vector<mero::DesktopRecord>& records) {
    mero::DesktopDatabase db;
    const mero::FieldDescriptor text{mero::kFieldString, 0};
    ASSERT_EQ(db.InitialiseEmpty(1, &text), mero::kStatusOk);
    for (const mero::DesktopRecord& record : records) ASSERT_TRUE(db.AddRecord(record));
    db.m_modified = true;
    ASSERT_EQ(mero::SaveDesktopFile(files_, db, Cdb()), 1);
  }
  std::string Cdb() const { return root_ / "Notes.cdb"; }
  // The separator is added because CaptureFolderState expects the folder to end with it. With no
  // table reader, records come from desktop files alone. A null `earlier` leaves nothing to reuse.
  FolderState Capture(const FolderState* earlier) {
    return CaptureFolderState(handheld_, testing::kMeroCreator, root_.Path() + "/", files_, nullptr,
                              earlier);
  }

  TempFolder root_;
  mero::PosixFileSystem files_;
  mero::handheld::Handheld handheld_;
};

TEST_F(CaptureTest, AnUnchangedFileIsTakenFromTheEarlierCaptureAndAChangedOneIsRead) {
  const FolderState before = Capture(nullptr);
  ASSERT_EQ(before.databases.size(), 1u);
  // This refers into `before`, which therefore has to outlive the checks below that use its
  // fingerprint.
  const DatabaseState& first = before.databases[0];
  ASSERT_TRUE(first.desktopFingerprinted);
  const std::vector<std::string> twoRecords = {"1=one", "2=two"};
  ASSERT_EQ(Contents(first.desktop), twoRecords);

  // The same bytes: the records are the earlier ones, the fingerprint kept.
  const FolderState same = Capture(&before);
  EXPECT_EQ(Contents(same.databases[0].desktop), twoRecords);
  EXPECT_TRUE(same.databases[0].desktopFingerprint == first.desktopFingerprint);

  // A change of the same length is seen: the file is read again.
  WriteDesktop({testing::DesktopText(1, 0, "one"), testing::DesktopText(2, 0, "TWO")});
  // Guards the case itself: "two" and "TWO" are equally long, so the size cannot give the change
  // away and only the fingerprint of the bytes can.
  ASSERT_EQ(ReadBytes(Cdb()).size(), first.desktopFingerprint.size);
  // The capture is again made against `before`, which still holds "two"; wrongly reused records
  // would show up here as "2=two".
  EXPECT_EQ(Contents(Capture(&before).databases[0].desktop),
            (std::vector<std::string>{"1=one", "2=TWO"}));

  // A file that cannot be read is not taken for the one that could.
  const std::vector<std::uint8_t> broken = {'#', 'C', 'D', 'B'};
  WriteBytes(Cdb(), broken);
  const FolderState damaged = Capture(&before);
  EXPECT_TRUE(damaged.databases[0].desktop.unreadable);
  // Without a fingerprint, this damaged capture has nothing a later one could match its file
  // against, so its lack of records is not passed on.
  EXPECT_FALSE(damaged.databases[0].desktopFingerprinted);
}

}  // namespace
}  // namespace merosync
