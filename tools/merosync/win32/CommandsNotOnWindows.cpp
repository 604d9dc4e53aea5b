// The commands the Windows build of merosync leaves out: show and export
// convert texts with iconv and write JSON through nlohmann-json, demo writes
// an ODBC configuration for the Linux drivers, install copies files in with
// the Linux calls. The Windows build is there to run the conduit DLL (sync,
// status, restore, configure, info); these say so and start nothing.
#include <cstdio>

#include "merosync/Commands.h"

namespace merosync {
namespace {

int NotOnWindows(const char* command) {
  std::fprintf(stderr,
               "merosync: %s is not part of the Windows build of merosync; use the Linux "
               "merosync for it\n",
               command);
  return 2;
}

}  // namespace

int ShowCommand(Options&) { return NotOnWindows("show"); }
int ExportCommand(Options&) { return NotOnWindows("export"); }
int DemoCommand(Options&) { return NotOnWindows("demo"); }
int InstallCommand(Options&) { return NotOnWindows("install"); }

}  // namespace merosync
