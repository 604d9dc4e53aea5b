// The platform of a unit or scenario test: an in-memory handheld behind a
// scripted synchronization library, a memory log and registry, the real file
// system, the built-in strings and a scripted action dialog, wired into one
// mero::Platform.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "handheld/Handheld.h"
#include "handheld/HandheldSyncLibrary.h"
#include "platform/Platform.h"
#include "platform/posix/BuiltinStringTable.h"
#include "platform/posix/PosixFileSystem.h"
#include "support/MemoryLog.h"
#include "support/MemoryRegistry.h"
#include "support/ScriptedActionDialog.h"
#include "support/ScriptedSyncLibrary.h"

namespace mero {

struct TestPlatform {
  TestPlatform();
  TestPlatform(const TestPlatform&) = delete;
  TestPlatform& operator=(const TestPlatform&) = delete;

  handheld::Handheld handheld;
  handheld::HandheldSyncLibrary handheldSync{handheld};
  ScriptedSyncLibrary sync{handheldSync};
  MemoryLog log;
  MemoryRegistry registry;
  PosixFileSystem files;
  BuiltinStringTable strings;
  ScriptedActionDialog dialog;
  Platform platform;  // points at the members above

  /// Adds a database to the end of the handheld's list with the records given
  /// (their IDs kept, so each must be unique, nonzero and 24-bit) and returns
  /// it. A refused name or record marks the test failed (a scratch database
  /// is returned for a refused name, so the caller can go on).
  handheld::Database& AddDatabase(const std::string& name, std::uint32_t creator,
                                  const std::vector<handheld::Record>& records = {},
                                  std::uint32_t type = kUserType);
};

}  // namespace mero
