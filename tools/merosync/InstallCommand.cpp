// `install`: files dropped onto a handheld image and a user folder, as the
// HotSync Manager's install tool does. Palm database files go into the image
// under the escape of their database's name; database initialization and
// application files go into the user folder, where the next sync installs
// them. Every copy is checked first, written beside its place, synced and
// renamed in only where no file stands; --force replaces one.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cdb/DesktopFile.h"
#include "image/FileNames.h"
#include "image/ImageFiles.h"
#include "image/PdbFile.h"
#include "merosync/Commands.h"
#include "platform/posix/AtomicFileWriter.h"
#include "platform/posix/PosixFileSystem.h"

namespace merosync {
namespace {

namespace fs = std::filesystem;

std::string ExtensionOf(const std::string& path) {
  const std::string name = fs::path(path).filename().string();
  const std::size_t dot = name.find_last_of('.');
  std::string extension = dot == std::string::npos ? "" : name.substr(dot);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

bool IsFolder(const std::string& path) {
  struct stat info {};
  return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The database name in a Palm database file's header, which ParsePdb has
// checked ends in a NUL within its 32 bytes.
std::string HeaderName(const std::vector<std::uint8_t>& bytes) {
  const auto end = std::find(bytes.begin(), bytes.begin() + 32, 0);
  return std::string(bytes.begin(), end);
}

// The file of the image that holds the database `name`, if any.
std::string ImageFileOf(const std::string& image, const std::string& name) {
  std::error_code error;
  for (fs::directory_iterator it(image, error), end; !error && it != end; it.increment(error)) {
    const std::string extension = ExtensionOf(it->path().string());
    if ((extension != ".pdb" && extension != ".prc") || !it->is_regular_file()) continue;
    std::vector<std::uint8_t> bytes;
    std::string problem;
    mero::handheld::Database ignored;
    if (mero::image::ReadWholeFile(it->path().string(), &bytes, &problem) &&
        mero::image::ParsePdb(bytes, &ignored, &problem) != mero::image::PdbKind::kInvalid &&
        HeaderName(bytes) == name) {
      return it->path().string();
    }
  }
  return "";
}

class Installer {
 public:
  explicit Installer(const Options& options) : m_options(options) {}
  /// Installs one file; false after saying why it was not.
  bool Install(const std::string& source);

 private:
  bool Fail(const std::string& source, const std::string& why) {
    std::fprintf(stderr, "merosync: %s: %s; not installed\n", source.c_str(), why.c_str());
    return false;
  }
  bool InstallDatabase(const std::string& source, const std::vector<std::uint8_t>& bytes);
  bool InstallDesktopFile(const std::string& source, const std::vector<std::uint8_t>& bytes);
  bool Write(const std::string& source, const std::string& target,
             const std::vector<std::uint8_t>& bytes);

  const Options& m_options;
};

bool Installer::Install(const std::string& source) {
  const std::string extension = ExtensionOf(source);
  const bool database = extension == ".pdb" || extension == ".prc";
  if (!database && extension != ".cdi" && extension != ".csm") {
    return Fail(source, "not a .pdb, .prc, .cdi or .csm file");
  }
  std::vector<std::uint8_t> bytes;
  std::string problem;
  if (!mero::image::ReadWholeFile(source, &bytes, &problem)) {
    return Fail(source, "cannot be read: " + problem);
  }
  return database ? InstallDatabase(source, bytes) : InstallDesktopFile(source, bytes);
}

bool Installer::InstallDatabase(const std::string& source, const std::vector<std::uint8_t>& bytes) {
  if (!IsFolder(m_options.imageFolder)) {
    return Fail(source, m_options.imageFolder.empty()
                            ? "a Palm database goes into a handheld image: give --image"
                            : "the image " + m_options.imageFolder + " is not a folder");
  }
  mero::handheld::Database parsed;
  std::string problem;
  if (mero::image::ParsePdb(bytes, &parsed, &problem) == mero::image::PdbKind::kInvalid) {
    return Fail(source, "not a valid Palm database: " + problem);
  }
  const std::string name = HeaderName(bytes);
  // One file per database: a database already in the image is replaced in
  // its own file, never given a second one.
  const std::string holder = ImageFileOf(m_options.imageFolder, name);
  if (!holder.empty() && !m_options.force) {
    return Fail(source, "the image already holds the database \"" + name + "\" in " + holder +
                            " (--force replaces it)");
  }
  if (!holder.empty()) return Write(source, holder, bytes);
  const std::string target =
      m_options.imageFolder + "/" + mero::image::EscapeDatabaseName(name) + ExtensionOf(source);
  std::error_code error;
  if (fs::exists(fs::symlink_status(target, error))) {
    // Whatever stands there is not the database: --force must not replace it.
    return Fail(source, target + " is already there and is not the database \"" + name + "\"");
  }
  return Write(source, target, bytes);
}

bool Installer::InstallDesktopFile(const std::string& source,
                                   const std::vector<std::uint8_t>& bytes) {
  const std::string& folder = m_options.request.userFolder;
  if (!IsFolder(folder)) {
    return Fail(source, folder.empty() ? "it goes into a user folder: give --folder"
                                       : "the user folder " + folder + " is not a folder");
  }
  if (ExtensionOf(source) == ".cdi") {
    mero::PosixFileSystem files;
    std::unique_ptr<mero::DesktopDatabase> db;
    if (mero::LoadDesktopFileInto(files, source, &db) != mero::kStatusOk) {
      return Fail(source, "not a valid database initialization file");
    }
  }
  return Write(source, folder + "/" + fs::path(source).filename().string(), bytes);
}

bool Installer::Write(const std::string& source, const std::string& target,
                      const std::vector<std::uint8_t>& bytes) {
  std::error_code error;
  if (fs::equivalent(source, target, error)) return Fail(source, "it is already in its place");
  mero::AtomicFileWriter writer(target);
  mero::Status status = writer.Open(0644);
  if (status == mero::kStatusOk) status = writer.Write(bytes.data(), bytes.size());
  if (status == mero::kStatusOk) status = m_options.force ? writer.Commit() : writer.CommitNew();
  if (status != mero::kStatusOk) {
    if (errno == EEXIST) return Fail(source, target + " is already there (--force replaces it)");
    return Fail(source, "cannot write " + target + ": " + std::strerror(errno));
  }
  std::printf("installed %s as %s\n", source.c_str(), target.c_str());
  return true;
}

}  // namespace

int InstallCommand(Options& options) {
  Installer installer(options);
  int failed = 0;
  for (const std::string& file : options.installFiles) failed += installer.Install(file) ? 0 : 1;
  return failed == 0 ? 0 : 1;
}

}  // namespace merosync
