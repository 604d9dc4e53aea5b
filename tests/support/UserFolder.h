// A test's own user folder (ctest runs tests side by side, one process each)
// and the file helpers the fixtures over it share.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/TempFolder.h"

namespace mero::testing {

class UserFolder {
 public:
  /// Writes the file `name` of the user folder.
  void Drop(const std::string& name, const std::string& text) {
    std::ofstream(folder_ / name, std::ios::binary) << text;
  }
  void Drop(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    Drop(name, std::string(bytes.begin(), bytes.end()));
  }
  std::string ReadFile(const std::string& name) const {
    std::ifstream in(folder_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool InFolder(const std::string& name) const { return std::filesystem::exists(folder_ / name); }
  std::string Path(const std::string& name) const { return folder_.string() + "/" + name; }

 private:
  TempFolder m_temp;

 protected:
  const std::filesystem::path folder_ = m_temp.Path();
};

}  // namespace mero::testing
