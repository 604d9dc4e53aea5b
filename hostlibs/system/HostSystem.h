// What the host programs (merosync and the handheld image it works on) ask
// of the operating system beyond the conduit's own platform interfaces: the
// system's file system, error texts, folders, the host's registry, the
// terminal, the clock, the program's own folder and loading the conduit
// module. The build links one implementation, posix/ or win32/, and
// ClockText.cpp, which is the same on both.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/Registry.h"
#include "platform/Status.h"

namespace mero::host {

/// The system's own file system (PosixFileSystem, WinFileSystem), made on
/// first use and kept for the life of the process.
FileSystem& SystemFiles();

/// The system's text for the failure of the last call that failed (errno,
/// GetLastError), for a message right after it; `fallback` when the system
/// recorded none since ClearLastError.
std::string LastErrorText(const char* fallback = "unknown error");
/// Forgets the recorded failure, so that LastErrorText can tell whether the
/// calls after it recorded one.
void ClearLastError();

/// True when a file or a folder has the name `path` (a link counts when what
/// it names is there).
bool PathExists(const std::string& path);
/// Creates `folder` and every missing folder above it (private to the user
/// on Linux). 0 when it is a folder afterwards; a failure (LastErrorText says
/// why) when it cannot be made or a file has its name.
Status MakeFolders(const std::string& folder);
/// The separator the system writes between the names of a path.
char PathSeparator();
/// True for a character that separates names in a path ("/", and "\" on
/// Windows).
bool IsPathSeparator(char c);
/// `path` made absolute (from the current folder) and normalized: no "."
/// or ".." names, no doubled separators (a separator at its end is kept).
/// `path` itself when the system cannot say.
std::string AbsolutePath(const std::string& path);

/// What stands at a path, a link not followed.
enum class PathKind {
  kNothing,
  kFile,
  kFolder,
  kOther,  // a link, a device, or an entry that cannot be looked at
};
/// What stands at `path`, a link taken as itself (kOther).
PathKind KindOfPath(const std::string& path);
/// True when `path` is a folder, or a link to one.
bool IsFolder(const std::string& path);

struct FolderEntry {
  std::string name;
  PathKind kind = PathKind::kOther;
};
/// Every entry of `folder` but "." and "..", links not followed, in no
/// particular order. A failure (LastErrorText says why) when it cannot be
/// read to its end.
Status ListFolder(const std::string& folder, std::vector<FolderEntry>* entries);

/// Makes the one folder `folder` (its parent must exist), private to the
/// user on Linux. A failure when anything has its name already or it cannot
/// be made (LastErrorText says why).
Status MakeFolder(const std::string& folder);
/// Removes `path` and, when it is a folder, everything in it (links are
/// removed, never followed). 0 when nothing is left of it.
Status RemoveTree(const std::string& path);
/// Makes `link` a second name of the file `target` (a hard link). A failure
/// where the file system has no links, or `link` is taken.
Status LinkFile(const std::string& target, const std::string& link);
/// True when the two paths name one file (hard links of one file included).
bool SameFile(const std::string& a, const std::string& b);
/// Makes the renames, links and removals made in `folder` lasting on the
/// disk, as far as the file system allows. Windows writes them through as
/// they are made: there it has nothing left to do.
void SyncFolder(const std::string& folder);

/// The registry the host keeps its configuration in: the registry file on
/// Linux (DefaultRegistryPath, read afresh for each one opened), the current
/// user's part of the system registry on Windows. *where names it for
/// messages.
std::unique_ptr<Registry> OpenHostRegistry(std::string* where);

/// True when `stream` is a terminal (a console on Windows).
bool IsTerminal(std::FILE* stream);

/// The time now as the local clock shows it, in seconds since 1970-01-01
/// 00:00 of that clock: UTC plus the local time zone's offset at this moment.
std::int64_t LocalClockSeconds();
/// "YYYY-MM-DD HH:MM:SS" of `clockSeconds` (seconds since 1970-01-01 00:00,
/// as LocalClockSeconds counts them) in the Gregorian calendar: worked out
/// here, not by the system, so that every system writes the same text.
std::string ClockText(std::int64_t clockSeconds);

/// The folder of the running program, without a separator at the end; empty
/// when the system cannot say.
std::string ExecutableFolder();

/// A module (shared object, DLL) loaded at run time; unloaded when destroyed.
class LoadedModule {
 public:
  LoadedModule() = default;
  ~LoadedModule();
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

  /// Loads the module at `path`; false with *error set (the system's reason).
  bool Load(const std::string& path, std::string* error);
  /// The address of the exported function `name`; null when there is none.
  void* Find(const char* name) const;

 private:
  void* m_handle = nullptr;
};

}  // namespace mero::host
