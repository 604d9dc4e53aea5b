// A .cdb, .cdi or .bak file read line by line as the conduit's reader reads
// it: each record as it comes, and the first line the reader would refuse,
// with what is wrong with it. For the summary's states (no database built)
// and for naming the fault of a damaged file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "database/DesktopDatabase.h"
#include "platform/FileSystem.h"

namespace merosync {

/// The size of a file's bytes and a 64-bit hash of them.
struct FileFingerprint {
  std::uint64_t size = 0;
  std::uint64_t hash = 0;
  bool operator==(const FileFingerprint& other) const {
    return size == other.size && hash == other.hash;
  }
};

/// The fingerprint of the file at `path`, read to its end: false when it
/// cannot be read.
bool FingerprintFile(mero::FileSystem& files, const std::string& path, FileFingerprint* out);

/// Told each record read (its ID, status and values).
using RecordVisitor = std::function<void(const mero::DesktopRecord& record)>;

struct DesktopFileScan {
  /// The first fault, "line N: what is wrong" (or "cannot be opened: why");
  /// "" when the whole file reads well.
  std::string fault;
  bool hasSyncMode = false;
  std::uint32_t syncMode = 0;  // kDesktopOverride included
  /// A whole file read without a fault: its size and a hash of its bytes,
  /// with which a later look can tell that it was not changed.
  bool fingerprinted = false;
  FileFingerprint fingerprint;
};

/// Reads the file at `path` to its end or its first fault. `expected`, when
/// given, is the field layout of its handheld database, which the file's
/// must be; `visit` (may be empty) is told each record read before a fault.
DesktopFileScan ScanDesktopFile(mero::FileSystem& files, const std::string& path,
                                const std::vector<mero::FieldDescriptor>* expected,
                                const RecordVisitor& visit);

/// ScanDesktopFile's fault alone.
std::string FindDesktopFileFault(mero::FileSystem& files, const std::string& path,
                                 const std::vector<mero::FieldDescriptor>* expected);

}  // namespace merosync
