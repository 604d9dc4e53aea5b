#include "platform/FileSystem.h"

namespace mero {

Status ReplaceFileContents(FileSystem& files, const std::string& target,
                           const std::function<Status(File& file)>& write,
                           const std::string& modeOf) {
  std::unique_ptr<File> file;
  std::string pending;
  Status status = files.CreateReplacement(target, modeOf, &file, &pending);
  if (status != kStatusOk) return status;
  if (!file) return kStatusFailed;
  status = write(*file);
  if (status == kStatusOk) status = file->Flush();
  file.reset();  // closed before it is moved: Windows renames no open file
  if (status == kStatusOk) status = files.ReplaceFile(pending, target);
  if (status != kStatusOk) files.RemoveFile(pending);
  return status;
}

}  // namespace mero
