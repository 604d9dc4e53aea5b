#include "install/ApplicationInstaller.h"

#include <cstring>
#include <memory>
#include <vector>

#include "install/InstallNames.h"

namespace mero {
namespace {

// One record travels with a 16-bit byte count, so a larger file cannot.
constexpr std::uint64_t kMaxApplicationFileSize = 0xFFFF;

bool ReadWholeFile(File& file, std::vector<std::uint8_t>* bytes) {
  bytes->resize(static_cast<std::size_t>(file.Size()));
  std::size_t done = 0;
  while (done < bytes->size()) {
    std::uint32_t got = 0;
    const std::uint32_t want = static_cast<std::uint32_t>(bytes->size() - done);
    if (file.Read(bytes->data() + done, want, &got) != kStatusOk || got == 0) return false;
    done += got;
  }
  return true;
}

}  // namespace

Status ApplicationInstaller::InstallFiles(const std::string& folder) {
  std::vector<std::string> names;
  if (m_files.FindFiles(folder, ".csm", &names) != kStatusOk) return kStatusOk;
  Status result = kStatusOk;
  for (const std::string& fileName : names) {
    // The file as the search found it: on a system whose names keep letter
    // case, "CALC.CSM" is not "CALC.csm".
    const std::string path = folder + fileName;
    // A file leaves the folder only once the application it holds is lasting
    // on the handheld; one that was not installed stays, with its log line,
    // for the next synchronization.
    Status installed = kStatusOk;
    if (InstallFile(fileName, path, &installed)) {
      // One that stays is installed once more by the next run, the same again.
      static_cast<void>(m_files.RemoveFile(path));
    } else {
      result = installed;
    }
  }
  return result;
}

bool ApplicationInstaller::InstallFile(const std::string& fileName, const std::string& path,
                                       Status* result) {
  std::unique_ptr<File> file;
  if (m_files.OpenForRead(path, &file) != kStatusOk) {
    m_log.LogCannotOpenApplicationFile(path);
    *result = kStatusDesktopOpenFailed;
    return false;
  }
  m_log.LogTransferringApplicationFile(fileName);
  const std::string name = HandheldNameOf(fileName);
  *result = kStatusHandheldOpenFailed;
  if (!FitsHandheldName(name)) {
    m_log.LogNameDoesNotFitHandheld(fileName);
    return false;
  }
  if (file->Size() > kMaxApplicationFileSize) {
    m_log.LogApplicationFileTooLarge(fileName);
    return false;
  }
  std::vector<std::uint8_t> bytes;
  if (!ReadWholeFile(*file, &bytes)) {
    m_log.LogCannotReadApplicationFile();
    *result = kStatusDesktopOpenFailed;
    return false;
  }
  static_cast<void>(m_sync.DeleteDb(name.c_str(), m_props.card));  // there may be none
  CreateDbBlock create = {};
  create.creator = m_props.creator;
  create.card = static_cast<std::uint8_t>(m_props.card & 0xFF);
  std::memcpy(create.name, name.data(), name.size());
  create.type = kApplicationType;
  if (m_sync.CreateDb(&create) != kStatusOk) {
    m_log.LogCannotCreateOnHandheld();
    return false;
  }
  HandheldRecord record = {};
  record.handle = create.handle;
  record.attributes = kRecAttrDirty;
  record.recordSize = static_cast<std::uint32_t>(bytes.size());
  record.bufferSize = static_cast<std::uint16_t>(bytes.size());
  // An empty file is one empty record; the library still wants a buffer.
  std::uint8_t empty = 0;
  record.buffer = bytes.empty() ? &empty : bytes.data();
  *result = m_sync.WriteRecord(&record);
  if (*result != kStatusOk) m_log.LogCannotWriteApplicationFile();
  if (IsCommsError(*result)) return false;
  const Status closed = m_sync.CloseDb(create.handle);
  if (closed != kStatusOk) {
    m_log.LogCloseOnHandheldFailed();
    if (*result == kStatusOk) *result = closed;
  }
  return *result == kStatusOk;
}

}  // namespace mero
