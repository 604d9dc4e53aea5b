#include "image/ImageFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/AtomicFileWriter.h"
#include "platform/posix/PosixIo.h"

namespace mero::image {

bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>* bytes, std::string* error) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info {};
  if (!fd.Valid() || ::fstat(fd.Get(), &info) != 0) {
    *error = std::strerror(errno);
    return false;
  }
  bytes->resize(static_cast<std::size_t>(info.st_size));
  std::size_t got = 0;
  if (ReadFully(fd.Get(), bytes->data(), bytes->size(), &got) != kStatusOk ||
      got != bytes->size()) {
    *error = got != bytes->size() ? "the file changed while it was read" : std::strerror(errno);
    return false;
  }
  return true;
}

bool ReplaceWholeFile(const std::string& path, const std::vector<std::uint8_t>& bytes,
                      std::string* error) {
  AtomicFileWriter writer(path);
  if (writer.Open() != kStatusOk || writer.Write(bytes.data(), bytes.size()) != kStatusOk ||
      writer.Commit() != kStatusOk) {
    *error = std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace mero::image
