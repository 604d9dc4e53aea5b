// The registry's text file: a section line per key, then one line per value.
//
//   ; comment
//   [Software\Orvane\MEROwin]
//   "LastHotSyncUser"=sz:"Jane Doe"
//   "Creator"=dword:4d45524f
//   "Pattern"=hex:00,1f,ff
//   "Other"=hex(7):61,00,00
//
// sz holds a string value whose stored bytes end with one NUL (not written);
// dword a 4-byte REG_DWORD in hexadecimal; hex a REG_BINARY; hex(T) any type
// T (hexadecimal) with any bytes. In quoted texts \\ \" and \xHH stand for a
// backslash, a quote and any byte; the writer uses \xHH for control bytes.
// In key paths "\" separates names and %HH stands for a byte (the writer uses
// it for control bytes and "%"). Blank lines and lines starting with ";" or
// "#" are ignored. Every byte of every name and value round-trips.
#pragma once

#include <string>
#include <vector>

#include "platform/posix/RegistryTree.h"

namespace mero {

struct RegistryProblem {
  int line;
  std::string message;
};

/// Reads a registry file's text into `root`. A line that cannot be read is
/// left out and reported in `problems`; everything else is kept. The values
/// under a key line that cannot be read are left out with it; so is a key
/// deeper than kMaxRegistryDepth.
void ParseRegistryText(const std::string& text, RegistryNode* root,
                       std::vector<RegistryProblem>* problems);

/// The text of the whole tree; ParseRegistryText gives the same tree back.
std::string FormatRegistryText(const RegistryNode& root);

}  // namespace mero
