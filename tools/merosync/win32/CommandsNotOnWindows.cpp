// The commands the Windows build of merosync leaves out: they convert texts
// with iconv, write the demo's ODBC configuration for the Linux drivers or
// copy files in with the Linux calls. The Windows build is there to run the
// conduit DLL (sync, configure, info); these say so and start nothing.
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
