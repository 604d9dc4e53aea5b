// The names of the files that stand in for a file while it is being replaced:
// "<target>.tmp" and six letters or digits, made anew for every write, beside
// the target. A run that dies leaves one behind; the next run of that folder
// knows it by its shape and removes it.
#pragma once

#include <cstdint>
#include <string>

namespace mero {

constexpr std::size_t kReplacementRandomChars = 6;

/// `target` followed by ".tmp" and six characters of [A-Za-z0-9] drawn from
/// `random`.
std::string ReplacementPath(const std::string& target, std::uint64_t random);

/// True when the file name `name` has the shape ReplacementPath gives; *target
/// (when given) takes the name of the file it stood in for.
bool IsReplacementName(const std::string& name, std::string* target = nullptr);

/// A number for ReplacementPath: different at every call within a process
/// and between processes started one after the other.
std::uint64_t ReplacementRandom();

}  // namespace mero
