/*
 * Turns a HandheldUser into key=value lines and back. Reading splits the file into lines and hands
 * each non-empty one to ReadLine, which fills a local user; the caller's user is assigned only
 * after the last line has parsed, so a refused file leaves it alone. Writing refuses a name that
 * HasControl would reject on the next read, and replaces the file only when its bytes would
 * change.
 */
#include "image/UserFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "image/ImageFiles.h"
#include "system/HostSystem.h"

namespace mero::image {
namespace {

bool ParseNumber(const std::string& text, std::uint32_t* value) {
  if (text.empty()) return false;
  // strtoull sets errno only on overflow and the like and never clears it, so an old value would
  // look like a failure.
  errno = 0;
  char* end = nullptr;
  const unsigned long long parsed = std::strtoull(text.c_str(), &end, 0);
  // strtoull takes a minus sign and wraps around: "-18446744073709551615" would come out as 1 and
  // pass the range check, so the sign is looked at separately.
  if (errno != 0 || *end != '\0' || parsed > 0xFFFFFFFFull || text[0] == '-') return false;
  *value = static_cast<std::uint32_t>(parsed);
  return true;
}

bool HasControl(const std::string& text) {
  // Unsigned, so that bytes from 0x80 up, as in UTF-8 names, do not count as negative and thus
  // below 0x20.
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

bool ReadLine(const std::string& line, std::size_t number, HandheldUser* user, std::string* error) {
  // Only the first '=' splits: "name=a=b" gives the name "a=b".
  const std::size_t equals = line.find('=');
  const std::string key = line.substr(0, equals);
  const std::string value = equals == std::string::npos ? "" : line.substr(equals + 1);
  bool ok = equals != std::string::npos;
  if (ok && key == "name") {
    ok = !HasControl(value);
    user->name = value;
  } else if (ok && key == "userId") {
    ok = ParseNumber(value, &user->userId);
  } else if (ok && key == "lastDesktopId") {
    ok = ParseNumber(value, &user->lastDesktopId);
  } else {
    ok = false;
  }
  if (!ok) *error = "line " + std::to_string(number) + " is not understood: " + line;
  return ok;
}

}  // namespace

bool ReadUserFile(const std::string& path, HandheldUser* user, bool* found, std::string* error) {
  *found = host::PathExists(path);
  if (!*found) return true;
  std::vector<std::uint8_t> bytes;
  if (!ReadWholeFile(path, &bytes, error)) return false;
  const std::string text(bytes.begin(), bytes.end());
  HandheldUser read;
  std::size_t start = 0;
  // Empty lines are skipped but still counted, so the number in an error matches the line in an
  // editor.
  for (std::size_t number = 1; start < text.size(); ++number) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    start = end + 1;
    if (!line.empty() && !ReadLine(line, number, &read, error)) return false;
  }
  *user = read;
  return true;
}

bool WriteUserFile(const std::string& path, const HandheldUser& user, std::string* error) {
  if (HasControl(user.name)) {
    *error = "the user name holds a control character";
    return false;
  }
  // The longest text is 18 + 25 characters and the final null, 44 bytes.
  char ids[80];
  std::snprintf(ids, sizeof ids, "userId=%lu\nlastDesktopId=0x%08lX\n",
                static_cast<unsigned long>(user.userId),
                static_cast<unsigned long>(user.lastDesktopId));
  const std::string text = "name=" + user.name + "\n" + ids;
  const std::vector<std::uint8_t> bytes(text.begin(), text.end());
  // The same user again leaves the file as it is.
  std::vector<std::uint8_t> existing;
  // A file that cannot be read, such as one not made yet, is no error here: the write below
  // decides.
  std::string ignored;
  if (ReadWholeFile(path, &existing, &ignored) && existing == bytes) return true;
  return ReplaceWholeFile(path, bytes, error);
}

}  // namespace mero::image
