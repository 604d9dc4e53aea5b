// Handheld images and user folders for the command tests: a database of
// text records written as a .pdb with its header block, edits on either
// side between syncs, and a picture of the folders (every file's bytes and
// time) to tell that a run wrote nothing.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cdb/DesktopFile.h"
#include "handheld/Database.h"
#include "image/ImageFiles.h"
#include "image/PdbFile.h"
#include "platform/posix/PosixFileSystem.h"
#include "support/SampleDatabase.h"

namespace merosync::testing {

constexpr std::uint32_t kMeroCreator = 0x4D45524F;  // 'MERO'

/// One handheld record of the text database of tests/support/SampleDatabase.h.
using TextRecord = mero::testing::HandheldTextRecord;

inline std::vector<std::uint8_t> HandheldBytes(const std::string& text) {
  return mero::testing::TextHandheldBytes(text);
}

/// Writes `<image>/<name>.pdb`: a database of the conduit's creator with one
/// text field, the sync mode and data source given, and `records`.
inline void WriteTextDatabase(const std::string& image, const std::string& name,
                              std::uint32_t syncMode, const std::vector<TextRecord>& records,
                              const std::string& dsn = "") {
  mero::handheld::Database db;
  db.name = name;
  db.type = mero::kUserType;
  db.creator = kMeroCreator;
  db.hasAppInfo = true;
  db.appInfo = mero::testing::TextHeaderBlock(syncMode, dsn);
  for (const TextRecord& record : records) {
    ASSERT_EQ(db.AppendRecord({record.id, record.attributes, HandheldBytes(record.text)}),
              mero::kStatusOk);
  }
  std::string error;
  ASSERT_TRUE(
      mero::image::ReplaceWholeFile(image + "/" + name + ".pdb", mero::image::BuildPdb(db), &error))
      << error;
}

/// Reads `<image>/<name>.pdb`, lets `edit` change it and writes it back.
template <typename Edit>
void EditHandheld(const std::string& image, const std::string& name, Edit edit) {
  const std::string path = image + "/" + name + ".pdb";
  std::vector<std::uint8_t> bytes;
  std::string error;
  mero::handheld::Database db;
  ASSERT_TRUE(mero::image::ReadWholeFile(path, &bytes, &error)) << error;
  ASSERT_EQ(mero::image::ParsePdb(bytes, &db, &error), mero::image::PdbKind::kRecords) << error;
  edit(db);
  ASSERT_TRUE(mero::image::ReplaceWholeFile(path, mero::image::BuildPdb(db), &error)) << error;
}

/// Loads a .cdb, lets `edit` change its records and saves it back.
template <typename Edit>
void EditDesktop(const std::string& path, Edit edit) {
  mero::PosixFileSystem files;
  std::unique_ptr<mero::DesktopDatabase> db;
  ASSERT_EQ(mero::LoadDesktopFileInto(files, path, &db), mero::kStatusOk) << path;
  edit(*db);
  db->ReindexRecords();
  db->m_modified = true;
  ASSERT_EQ(mero::SaveDesktopFile(files, *db, path), 1) << path;
}

inline mero::DesktopRecord DesktopText(std::uint32_t id, std::uint8_t status,
                                       const std::string& text) {
  return mero::testing::MakeTextRecord({id, status, text});
}

/// Every file and folder given, and under each folder given: its bytes
/// (folders: none) and its modification time in nanoseconds.
using FilePicture = std::map<std::string, std::pair<std::string, long long>>;

inline void AddToPicture(const std::string& path, FilePicture* picture) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return;
  const long long time = info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec;
  std::vector<std::uint8_t> bytes;
  std::string problem;
  if (S_ISREG(info.st_mode)) mero::image::ReadWholeFile(path, &bytes, &problem);
  (*picture)[path] = {std::string(bytes.begin(), bytes.end()), time};
}

inline FilePicture Picture(const std::vector<std::string>& roots) {
  FilePicture picture;
  for (const std::string& root : roots) {
    AddToPicture(root, &picture);
    std::error_code error;
    if (!std::filesystem::is_directory(root, error)) continue;
    for (auto it = std::filesystem::recursive_directory_iterator(root, error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
      AddToPicture(it->path().string(), &picture);
    }
  }
  return picture;
}

/// The paths whose bytes or time differ between two pictures, or that only
/// one of them has.
inline std::vector<std::string> Differences(const FilePicture& a, const FilePicture& b) {
  std::vector<std::string> paths;
  for (const auto& [path, entry] : a) {
    const auto other = b.find(path);
    if (other == b.end() || other->second != entry) paths.push_back(path);
  }
  for (const auto& [path, entry] : b) {
    if (a.count(path) == 0) paths.push_back(path);
  }
  return paths;
}

/// The lines of `text`.
inline std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace merosync::testing
