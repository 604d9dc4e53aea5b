#include "platform/ReplacementNames.h"

#include <atomic>
#include <chrono>
#include <random>

namespace mero {
namespace {

constexpr char kMark[] = ".tmp";
constexpr std::size_t kMarkLength = sizeof kMark - 1;
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::uint64_t kAlphabetSize = sizeof kAlphabet - 1;

bool IsAlphabetChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

}  // namespace

std::string ReplacementPath(const std::string& target, std::uint64_t random) {
  std::string path = target + kMark;
  for (std::size_t i = 0; i < kReplacementRandomChars; ++i) {
    path += kAlphabet[random % kAlphabetSize];
    random /= kAlphabetSize;
  }
  return path;
}

bool IsReplacementName(const std::string& name, std::string* target) {
  const std::size_t tail = kMarkLength + kReplacementRandomChars;
  if (name.size() <= tail) return false;
  const std::size_t mark = name.size() - tail;
  if (name.compare(mark, kMarkLength, kMark) != 0) return false;
  for (std::size_t i = mark + kMarkLength; i < name.size(); ++i) {
    if (!IsAlphabetChar(name[i])) return false;
  }
  if (target) *target = name.substr(0, mark);
  return true;
}

std::uint64_t ReplacementRandom() {
  // Seeded once from the system's entropy and the clock; a counter keeps two
  // calls in one process apart even if the generator were weak.
  static std::atomic<std::uint64_t> counter{0};
  static const std::uint64_t seed = [] {
    std::random_device device;
    const std::uint64_t clock = static_cast<std::uint64_t>(
        std::chrono::high_resolution_clock::now().time_since_epoch().count());
    return (static_cast<std::uint64_t>(device()) << 32) ^ device() ^ clock;
  }();
  std::uint64_t x = seed + 0x9E3779B97F4A7C15ull * ++counter;
  // splitmix64: every bit of the counter reaches every character.
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

}  // namespace mero
