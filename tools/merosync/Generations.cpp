#include "merosync/Generations.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/ReplacementNames.h"
#include "system/HostSystem.h"

namespace merosync {
namespace {

namespace host = mero::host;

constexpr const char* kCurrentFile = "current";
constexpr const char* kMadeFile = "merosync.made";
constexpr const char* kTokenPrefix = "g-";

// A rename, link or removal in `folder` made lasting.
void MakeFolderLasting(const std::string& folder) { host::SyncFolder(folder); }

std::string Join(const std::string& folder, const std::string& name) {
  return folder + host::PathSeparator() + name;
}

std::string WithoutEndSeparators(std::string folder) {
  while (folder.size() > 1 && host::IsPathSeparator(folder.back())) folder.pop_back();
  return folder;
}

bool EndsWithIgnoringCase(const std::string& text, const char* ending) {
  const std::size_t length = std::strlen(ending);
  if (text.size() <= length) return false;
  for (std::size_t i = 0; i < length; ++i) {
    if (std::tolower(static_cast<unsigned char>(text[text.size() - length + i])) != ending[i]) {
      return false;
    }
  }
  return true;
}

bool IsToken(const std::string& name) {
  if (name.size() != 18 || name.compare(0, 2, kTokenPrefix) != 0) return false;
  return std::all_of(name.begin() + 2, name.end(),
                     [](unsigned char c) { return std::isxdigit(c) && !std::isupper(c); });
}

std::string NewToken() {
  char text[24];
  std::snprintf(text, sizeof text, "%s%016llx", kTokenPrefix,
                static_cast<unsigned long long>(mero::ReplacementRandom()));
  return text;
}

// The kept files of `folder` (plain files only: a link is never followed),
// in name order. False when the folder cannot be read to its end (*names
// then holds what could be).
bool KeptFiles(const std::string& folder, bool inImage, std::vector<std::string>* names) {
  names->clear();
  std::vector<host::FolderEntry> entries;
  const bool listed = host::ListFolder(folder, &entries) == mero::kStatusOk;
  for (const host::FolderEntry& entry : entries) {
    if (entry.kind == host::PathKind::kFile && IsKeptFile(entry.name, inImage)) {
      names->push_back(entry.name);
    }
  }
  std::sort(names->begin(), names->end());
  return listed;
}

bool ReadText(mero::FileSystem& files, const std::string& path, std::string* text) {
  std::unique_ptr<mero::File> file;
  if (!files.FileExists(path) || files.OpenForRead(path, &file) != mero::kStatusOk) return false;
  char buffer[4096];
  for (std::uint32_t got = 0;; text->append(buffer, got)) {
    if (file->Read(buffer, sizeof buffer, &got) != mero::kStatusOk) return false;
    if (got == 0) return true;
  }
}

bool WriteText(mero::FileSystem& files, const std::string& path, const std::string& text) {
  return mero::ReplaceFileContents(files, path, [&text](mero::File& file) {
           return file.Write(text.data(), static_cast<std::uint32_t>(text.size()));
         }) == mero::kStatusOk;
}

// The generation `current` names: "" when there is none (no file, or a
// name that is not one of a generation there). False when the file is
// there but cannot be read: what counts is then not known.
bool ReadCurrent(mero::FileSystem& files, const std::string& generations, std::string* token) {
  token->clear();
  const std::string path = Join(generations, kCurrentFile);
  std::string text;
  if (!files.FileExists(path)) return true;
  if (!ReadText(files, path, &text)) return false;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (IsToken(text) && host::IsFolder(Join(generations, text))) *token = text;
  return true;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Everything of `generations` but the generation `keep` and what names it:
// generations that no longer count and temp files a stopped run left.
void ClearOthers(const std::string& generations, const std::string& keep) {
  std::vector<host::FolderEntry> entries;
  static_cast<void>(host::ListFolder(generations, &entries));  // else nothing to clear
  bool removed = false;
  for (const host::FolderEntry& entry : entries) {
    std::string target;
    const bool isFolder = entry.kind == host::PathKind::kFolder;
    if ((isFolder && IsToken(entry.name) && entry.name != keep) ||
        (!isFolder && mero::IsReplacementName(entry.name, &target) && target == kCurrentFile)) {
      static_cast<void>(host::RemoveTree(Join(generations, entry.name)));  // else next time
      removed = true;
    }
  }
  if (removed) MakeFolderLasting(generations);
}

bool SameContents(const std::string& a, const std::string& b) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> x(std::fopen(a.c_str(), "rb"), std::fclose);
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> y(std::fopen(b.c_str(), "rb"), std::fclose);
  if (!x || !y) return false;
  char bx[65536], by[65536];
  for (;;) {
    const std::size_t nx = std::fread(bx, 1, sizeof bx, x.get());
    const std::size_t ny = std::fread(by, 1, sizeof by, y.get());
    if (nx != ny || std::memcmp(bx, by, nx) != 0) return false;
    if (nx == 0) return !std::ferror(x.get()) && !std::ferror(y.get());
  }
}

// The image's `current` is switched first and the user folder's after it,
// so a run stopped between the two leaves the user folder naming the
// generation that counted, which the image then still keeps.
bool CountsForBoth(const std::string& imageFolder, const std::string& userToken) {
  return !userToken.empty() &&
         host::IsFolder(Join(Join(imageFolder, kGenerationFolder), userToken));
}

}  // namespace

bool IsKeptFile(const std::string& name, bool inImage) {
  if (inImage) return name == "user.txt" || EndsWithIgnoringCase(name, ".pdb");
  for (const char* ending : {".cdb", ".bak", ".cdi", ".csm", ".sync"}) {
    if (EndsWithIgnoringCase(name, ending)) return true;
  }
  return false;
}

Generation::Generation(std::string imageFolder, std::string userFolder, mero::FileSystem& files)
    : m_files(files) {
  m_sides[0].folder = std::move(imageFolder);
  m_sides[0].inImage = true;
  m_sides[1].folder = std::move(userFolder);
  for (Side& side : m_sides) side.folder = WithoutEndSeparators(side.folder);
}

bool Generation::PrepareSide(Side& side, std::string* error) {
  const std::string generations = Join(side.folder, kGenerationFolder);
  const host::PathKind kind = host::KindOfPath(generations);
  if (kind != host::PathKind::kNothing && kind != host::PathKind::kFolder) {
    *error =
        generations + " is not a folder: move it away, merosync keeps the last generation there";
    return false;
  }
  host::ClearLastError();
  if (host::MakeFolders(generations) != mero::kStatusOk) {
    *error = "cannot make " + generations + ": " + host::LastErrorText();
    return false;
  }
  host::ClearLastError();
  if (!ReadCurrent(m_files, generations, &side.previous)) {
    *error = "cannot read " + Join(generations, kCurrentFile) + ": " + host::LastErrorText();
    return false;
  }
  return true;
}

bool Generation::KeepSide(Side& side, std::string* error) {
  const std::string generations = Join(side.folder, kGenerationFolder);
  ClearOthers(generations, side.previous);
  const std::string kept = Join(generations, m_token);
  host::ClearLastError();
  if (host::MakeFolder(kept) != mero::kStatusOk) {
    *error = "cannot make " + kept + ": " + host::LastErrorText();
    return false;
  }
  std::vector<std::string> names;
  host::ClearLastError();
  if (!KeptFiles(side.folder, side.inImage, &names)) {
    *error = "cannot read " + side.folder + ": " + host::LastErrorText();
    return false;
  }
  for (const std::string& name : names) {
    const std::string from = Join(side.folder, name);
    if (host::LinkFile(from, Join(kept, name)) == mero::kStatusOk) continue;
    // A file system without links: a copy, on the disk before it counts.
    host::ClearLastError();
    if (m_files.CopyFile(from, Join(kept, name)) != mero::kStatusOk) {
      *error = "cannot keep " + from + " in " + kept + ": " + host::LastErrorText();
      return false;
    }
  }
  MakeFolderLasting(kept);
  MakeFolderLasting(generations);
  return true;
}

bool Generation::Keep(std::string* error) {
  m_token = NewToken();
  for (Side& side : m_sides) {
    if (!PrepareSide(side, error)) return false;
  }
  // What a stopped run left counts as restore sees it, and is kept.
  if (CountsForBoth(m_sides[0].folder, m_sides[1].previous)) {
    m_sides[0].previous = m_sides[1].previous;
  }
  for (Side& side : m_sides) {
    if (!KeepSide(side, error)) return false;
  }
  // The image first: a run stopped between the two leaves the user folder
  // naming the earlier generation, which restore then takes.
  for (const Side& side : m_sides) {
    const std::string current = Join(Join(side.folder, kGenerationFolder), kCurrentFile);
    host::ClearLastError();
    if (!WriteText(m_files, current, m_token + "\n")) {
      *error = "cannot write " + current + ": " + host::LastErrorText();
      return false;
    }
  }
  return true;
}

bool Generation::Changed(const Side& side, std::vector<std::string>* made) const {
  const std::string kept = Join(Join(side.folder, kGenerationFolder), m_token);
  std::vector<std::string> now, before;
  // Files that cannot be told count as changed: the new generation stays.
  const bool listed =
      KeptFiles(side.folder, side.inImage, &now) & KeptFiles(kept, side.inImage, &before);
  std::set_difference(now.begin(), now.end(), before.begin(), before.end(),
                      std::back_inserter(*made));
  bool changed = !listed || !made->empty() || now.size() - made->size() != before.size();
  for (const std::string& name : now) {
    if (changed) break;
    // A file written again with the same bytes (the user file, a .bak
    // copied anew) is no change.
    const std::string a = Join(side.folder, name);
    const std::string b = Join(kept, name);
    changed = !host::SameFile(a, b) && !SameContents(a, b);
  }
  return changed;
}

bool Generation::Finish(std::string* error) {
  if (m_token.empty()) return true;
  std::vector<std::string> made[2];
  const bool changed = Changed(m_sides[0], &made[0]) | Changed(m_sides[1], &made[1]);
  const bool earlier = !m_sides[0].previous.empty() && m_sides[0].previous == m_sides[1].previous;
  for (int i : {1, 0}) {
    const Side& side = m_sides[i];
    const std::string generations = Join(side.folder, kGenerationFolder);
    if (!changed && earlier) {
      // Nothing was replaced: the earlier generation is still the one to go
      // back to. The user folder is written first here, so that a run
      // stopped between the two leaves it naming that one.
      const std::string current = Join(generations, kCurrentFile);
      host::ClearLastError();
      if (!WriteText(m_files, current, side.previous + "\n")) {
        *error = "cannot write " + current + ": " + host::LastErrorText();
        return false;
      }
      ClearOthers(generations, side.previous);
      continue;
    }
    std::string names;
    for (const std::string& name : made[i]) names += name + "\n";
    const std::string madeFile = Join(Join(generations, m_token), kMadeFile);
    host::ClearLastError();
    if (!WriteText(m_files, madeFile, names)) {
      *error = "cannot write " + madeFile + ": " + host::LastErrorText();
      return false;
    }
    ClearOthers(generations, m_token);
  }
  return true;
}

namespace {

// One folder put back from the generation `kept`.
bool RestoreFolder(const std::string& folder, const std::string& kept, bool inImage,
                   mero::FileSystem& files, RestoreOutcome* outcome, std::string* error) {
  std::vector<std::string> names;
  host::ClearLastError();
  if (!KeptFiles(kept, inImage, &names)) {
    *error = "cannot read " + kept + ": " + host::LastErrorText() + " (run restore again)";
    return false;
  }
  for (const std::string& name : names) {
    const std::string to = Join(folder, name);
    if (host::PathExists(to) && SameContents(Join(kept, name), to)) continue;
    host::ClearLastError();
    if (files.CopyFile(Join(kept, name), to) != mero::kStatusOk) {
      *error = "cannot put back " + to + ": " + host::LastErrorText() + " (run restore again)";
      return false;
    }
    outcome->restored.push_back(to);
  }
  std::string made;
  ReadText(files, Join(kept, kMadeFile), &made);
  for (const std::string& name : Lines(made)) {
    const std::string path = Join(folder, name);
    if (!IsKeptFile(name, inImage) || std::count(names.begin(), names.end(), name) != 0 ||
        !files.FileExists(path)) {
      continue;
    }
    host::ClearLastError();
    if (files.RemoveFile(path) != mero::kStatusOk) {
      *error = "cannot remove " + path + ": " + host::LastErrorText() + " (run restore again)";
      return false;
    }
    outcome->removed.push_back(path);
  }
  return true;
}

}  // namespace

bool RestoreLastGeneration(const std::string& imageFolder, const std::string& userFolder,
                           mero::FileSystem& files, RestoreOutcome* outcome, std::string* error) {
  std::string folders[2] = {imageFolder, userFolder};
  std::string tokens[2];
  for (int i = 0; i < 2; ++i) {
    folders[i] = WithoutEndSeparators(folders[i]);
    const std::string generations = Join(folders[i], kGenerationFolder);
    host::ClearLastError();
    if (!ReadCurrent(files, generations, &tokens[i])) {
      *error = "cannot read " + Join(generations, kCurrentFile) + ": " + host::LastErrorText();
      return false;
    }
    if (tokens[i].empty()) {
      *error = folders[i] + " has no last generation (" + kGenerationFolder +
               "): a sync keeps one before it changes anything";
      return false;
    }
  }
  if (CountsForBoth(folders[0], tokens[1])) tokens[0] = tokens[1];
  if (tokens[0] != tokens[1]) {
    *error = "the last generations of " + imageFolder + " and " + userFolder +
             " are not of the same sync (was this image synchronized with another folder?): "
             "nothing restored";
    return false;
  }
  for (int i = 0; i < 2; ++i) {
    const std::string kept = Join(Join(folders[i], kGenerationFolder), tokens[i]);
    if (!RestoreFolder(folders[i], kept, i == 0, files, outcome, error)) return false;
  }
  return true;
}

}  // namespace merosync
