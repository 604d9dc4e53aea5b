// The last generation: the files of a handheld image (its .pdb files and
// user.txt) and of a user folder (its .cdb, .bak, .cdi, .csm and .sync
// files) as they were before the last synchronization that changed any of
// them, so that `restore --last` can put both back together.
//
// Each folder keeps it in its subfolder merosync.last: no handheld database
// name can give that name (the conduit's desktop files, the image's
// databases and every temp file of theirs end in an extension or in
// ".tmp" and six characters), and the conduit's and the image's leftover
// cleaners look at plain files of the folder itself only. In it:
//
//   merosync.last/current          the name of the generation that counts
//   merosync.last/g-<16 hex>/...   its files, hard links to the old ones
//                                  (copies where the file system has no
//                                  links), and merosync.made, the names of
//                                  the files the synchronization made
//
// A generation is complete and lasting before `current` names it; the
// image's `current` is switched before the user folder's, and a generation
// that stops counting is cleared only once both name the new one. So a run
// stopped at any moment leaves the old generation or the new one to go back
// to; what it leaves half made is cleared by the next run.
#pragma once

#include <string>
#include <vector>

#include "platform/FileSystem.h"

namespace merosync {

constexpr const char* kGenerationFolder = "merosync.last";

/// True when `name` is a file of the image (`inImage`) or of a user folder
/// that a generation keeps.
bool IsKeptFile(const std::string& name, bool inImage);

class Generation {
 public:
  /// Both folders must exist and be held by this process (their locks).
  Generation(std::string imageFolder, std::string userFolder, mero::FileSystem& files);

  /// Keeps the files as they are now as the new last generation, lasting on
  /// the disk when this returns true. False with *error (the folders' own
  /// files untouched; the earlier generation still counts).
  bool Keep(std::string* error);
  /// After the synchronization: notes the files it made, or, when it
  /// changed, made and removed none (a file written again with the same
  /// bytes is no change), gives the earlier generation back; then clears the
  /// one that no longer counts. False with *error; the generation
  /// kept by Keep then still counts.
  bool Finish(std::string* error);

 private:
  struct Side {
    std::string folder;
    bool inImage = false;
    std::string previous;  // the generation that counted before Keep
  };
  bool PrepareSide(Side& side, std::string* error);
  bool KeepSide(Side& side, std::string* error);
  bool Changed(const Side& side, std::vector<std::string>* made) const;

  mero::FileSystem& m_files;
  Side m_sides[2];
  std::string m_token;
};

struct RestoreOutcome {
  std::vector<std::string> restored;  // paths put back
  std::vector<std::string> removed;   // paths the synchronization had made
};

/// Puts the last generation back into both folders: each kept file replaces
/// the folder's one in one step (or comes back), and each file the
/// synchronization made goes. Run again after an interruption, it finishes
/// the work. False with *error when there is no last generation, or the two
/// folders' last generations are not the same one (nothing is changed
/// then), or a file cannot be put back (run it again).
bool RestoreLastGeneration(const std::string& imageFolder, const std::string& userFolder,
                           mero::FileSystem& files, RestoreOutcome* outcome, std::string* error);

}  // namespace merosync
