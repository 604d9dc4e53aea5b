/*
 * Reads and replaces whole files through the host's file system, reporting failure as false with a
 * text in *error.
 */
#include "image/ImageFiles.h"

#include <algorithm>
#include <memory>

#include "system/HostSystem.h"

namespace mero::image {

bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>* bytes, std::string* error) {
  std::unique_ptr<File> file;
  // Cleared first so that an error text left by an earlier operation is not reported for this one.
  host::ClearLastError();
  if (host::SystemFiles().OpenForRead(path, &file) != kStatusOk) {
    *error = host::LastErrorText("not a plain file");
    return false;
  }
  bytes->resize(static_cast<std::size_t>(file->Size()));
  std::size_t got = 0;
  while (got < bytes->size()) {
    // Read takes a 32-bit count, so larger files are fetched in pieces of at most 1 GiB.
    const std::size_t wanted = std::min<std::size_t>(bytes->size() - got, 1u << 30);
    std::uint32_t read = 0;
    if (file->Read(bytes->data() + got, static_cast<std::uint32_t>(wanted), &read) != kStatusOk) {
      *error = host::LastErrorText();
      return false;
    }
    // No progress ends the loop, which would otherwise spin; the size check below then reports the
    // shortfall.
    if (read == 0) break;
    got += read;
  }
  if (got != bytes->size()) {
    *error = "the file changed while it was read";
    return false;
  }
  return true;
}

bool ReplaceWholeFile(const std::string& path, const std::vector<std::uint8_t>& bytes,
                      std::string* error) {
  host::ClearLastError();
  const Status written = ReplaceFileContents(host::SystemFiles(), path, [&bytes](File& out) {
    return out.Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  });
  if (written != kStatusOk) {
    *error = host::LastErrorText("the write failed");
    return false;
  }
  return true;
}

}  // namespace mero::image
