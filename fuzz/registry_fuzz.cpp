// Reads arbitrary text as the registry file. Whatever was read is written in
// a form that reads back without a problem and writes back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/posix/RegistryFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  mero::RegistryNode root;
  std::vector<mero::RegistryProblem> problems;
  mero::ParseRegistryText(text, &root, &problems);
  const std::string written = mero::FormatRegistryText(root);
  mero::RegistryNode again;
  std::vector<mero::RegistryProblem> problemsAgain;
  mero::ParseRegistryText(written, &again, &problemsAgain);
  if (!problemsAgain.empty()) std::abort();  // the writer made a line its reader refuses
  if (mero::FormatRegistryText(again) != written) std::abort();
  return 0;
}
