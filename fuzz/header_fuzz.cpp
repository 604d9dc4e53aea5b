// Reads arbitrary bytes as a handheld database's header block.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/HeaderBlock.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> block(data, data + size);
  mero::HeaderBlockInfo info;
  // Any status will do: what is looked for is a crash or a read out of bounds.
  static_cast<void>(
      mero::ReadHeaderBlock(block.empty() ? nullptr : block.data(), block.size(), &info));
  mero::MarkHeaderBlockSynchronized(block.data(), block.size());
  return 0;
}
