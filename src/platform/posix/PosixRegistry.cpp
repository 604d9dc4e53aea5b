#include "platform/posix/PosixRegistry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/posix/AtomicFileWriter.h"
#include "platform/posix/PosixIo.h"
#include "platform/posix/RegistryFormat.h"
#include "platform/posix/RegistryTree.h"

namespace mero {
namespace {

// What one CurrentUser() read, shared by the keys opened from it.
struct RegistryFileState {
  std::string path;
  PosixRegistry::ProblemReporter report;
  RegistryNode root;
  bool writable = true;      // false when the file could not be read at all
  bool keepBadCopy = false;  // lines were left out and no copy is kept yet
  std::string originalText;  // the file as read, for that copy
  bool onDisk = false;       // a file is there, holding diskText
  std::string diskText;
};

constexpr int kMaxBadCopies = 1000;

// 0, or the errno of the failure; a missing file is ENOENT.
int ReadWholeFile(const std::string& path, std::string* text) {
  text->clear();
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info;
  if (!fd.Valid() || ::fstat(fd.Get(), &info) != 0) return errno;
  if (S_ISDIR(info.st_mode)) return EISDIR;
  char chunk[16 * 1024];
  for (;;) {
    std::size_t got = 0;
    if (ReadFully(fd.Get(), chunk, sizeof chunk, &got) != kStatusOk) return errno;
    if (got == 0) return 0;
    text->append(chunk, got);
  }
}

bool WriteWholeFile(const std::string& path, const std::string& text, mode_t mode) {
  AtomicFileWriter writer(path);
  return writer.Open(mode) == kStatusOk && writer.Write(text.data(), text.size()) == kStatusOk &&
         writer.Commit() == kStatusOk;
}

// Keeps the file as it was read beside it before it is first rewritten.
bool KeepBadCopy(RegistryFileState* state) {
  for (int n = 0; n < kMaxBadCopies; ++n) {
    std::string candidate = state->path + ".bad" + (n == 0 ? "" : "." + std::to_string(n));
    std::string existing;
    int error = ReadWholeFile(candidate, &existing);
    if (error == 0 && existing == state->originalText) return true;
    if (error != ENOENT) continue;
    if (!WriteWholeFile(candidate, state->originalText, 0600)) return false;
    state->report(state->path + ": the file as it was is kept in " + candidate);
    return true;
  }
  return false;
}

bool Save(RegistryFileState* state) {
  if (!state->writable) return false;
  if (MakeFolders(FolderOf(state->path)) != kStatusOk) {
    state->report(state->path + ": its folder cannot be made; the change is undone");
    return false;
  }
  if (state->keepBadCopy) {
    if (!KeepBadCopy(state)) {
      state->report(state->path + ": no copy of it could be kept; it is left as it is");
      return false;
    }
    state->keepBadCopy = false;
  }
  // A value set to what it was already leaves the file as it is.
  const std::string text = FormatRegistryText(state->root);
  if (state->onDisk && text == state->diskText) return true;
  // What a run killed while writing the file left beside it.
  RemoveLeftoverReplacements(FolderOf(state->path), [&state](const std::string& target) {
    return target == FileNameOf(state->path);
  });
  // A new registry is private to its user; an existing one keeps its bits.
  if (!WriteWholeFile(state->path, text, 0600)) {
    state->report(state->path + ": cannot be written; the change is undone");
    return false;
  }
  state->onDisk = true;
  state->diskText = text;
  return true;
}

// `lastReported` is the text whose problems were last reported: the same
// file read again does not repeat them.
std::shared_ptr<RegistryFileState> Load(const std::string& path,
                                        const PosixRegistry::ProblemReporter& report,
                                        std::string* lastReported) {
  auto state = std::make_shared<RegistryFileState>();
  state->path = path;
  state->report = report;
  if (path.empty()) {
    report("registry: no file (set MERO_REGISTRY or HOME); changes are not kept");
    state->writable = false;
    return state;
  }
  int error = ReadWholeFile(path, &state->originalText);
  // ENOTDIR: a plain file stands where a folder of the path should be, so
  // there is no registry file to protect either.
  if (error != 0 && error != ENOENT && error != ENOTDIR) {
    report(path + ": cannot be read (" + std::strerror(error) + "); changes are not kept");
    state->writable = false;
    return state;
  }
  state->onDisk = error == 0;
  state->diskText = state->originalText;
  std::vector<RegistryProblem> problems;
  ParseRegistryText(state->originalText, &state->root, &problems);
  state->keepBadCopy = !problems.empty();
  if (problems.empty() || state->originalText == *lastReported) return state;
  *lastReported = state->originalText;
  for (const RegistryProblem& problem : problems) {
    report(path + ":" + std::to_string(problem.line) + ": " + problem.message);
  }
  return state;
}

class PosixRegistryKey : public RegistryKey {
 public:
  /// `depth`: how far below the root `node` lies.
  PosixRegistryKey(std::shared_ptr<RegistryFileState> state, RegistryNode* node, std::size_t depth)
      : m_state(std::move(state)), m_node(node), m_depth(depth) {}

  std::int32_t OpenSubKey(const std::string& path, std::unique_ptr<RegistryKey>* key) override {
    key->reset();
    std::vector<std::string> names;
    if (!SplitRegistryPath(path, &names)) return kRegNotFound;
    RegistryNode* node = m_node;
    for (const std::string& name : names) {
      node = node->FindChild(name);
      if (node == nullptr) return kRegNotFound;
    }
    key->reset(new PosixRegistryKey(m_state, node, m_depth + names.size()));
    return kRegOk;
  }

  std::int32_t CreateSubKey(const std::string& path, std::unique_ptr<RegistryKey>* key) override {
    key->reset();
    std::vector<std::string> names;
    if (!SplitRegistryPath(path, &names)) return kRegNotFound;
    // The file could not be read back with a key deeper than this.
    if (m_depth + names.size() > kMaxRegistryDepth) return kRegNotFound;
    RegistryNode* node = m_node;
    RegistryNode* firstParent = nullptr;  // where the first missing key was added
    std::size_t firstAdded = 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
      RegistryNode* child = node->FindChild(names[i]);
      if (child == nullptr) {
        if (firstParent == nullptr) {
          firstParent = node;
          firstAdded = i;
        }
        child = node->AddChild(names[i]);
      }
      node = child;
    }
    // Removing the first added key removes the ones made below it too.
    if (firstParent != nullptr && !Save(m_state.get())) {
      firstParent->RemoveChild(names[firstAdded]);
      return kRegAccessDenied;
    }
    key->reset(new PosixRegistryKey(m_state, node, m_depth + names.size()));
    return kRegOk;
  }

  std::int32_t EnumSubKey(std::uint32_t index, char* name, std::uint32_t capacity) override {
    if (index >= m_node->children.size()) return kRegNoMoreItems;
    const std::string& childName = m_node->children[index]->name;
    if (name == nullptr || childName.size() >= capacity) return kRegMoreData;
    std::memcpy(name, childName.c_str(), childName.size() + 1);
    return kRegOk;
  }

  std::int32_t QueryValue(const std::string& name, std::uint32_t* type, void* data,
                          std::uint32_t* size) override {
    const RegistryValue* value = m_node->FindValue(name);
    if (value == nullptr) return kRegNotFound;
    if (type != nullptr) *type = value->type;
    std::uint32_t stored = static_cast<std::uint32_t>(value->data.size());
    if (data == nullptr) {
      if (size != nullptr) *size = stored;
      return kRegOk;
    }
    // With nowhere to learn the buffer's size, no byte is written into it.
    if (size == nullptr) return kRegMoreData;
    bool fits = *size >= stored;
    if (fits) std::memcpy(data, value->data.data(), stored);
    *size = stored;
    return fits ? kRegOk : kRegMoreData;
  }

  std::int32_t SetValue(const std::string& name, std::uint32_t type, const void* data,
                        std::uint32_t size) override {
    if (data == nullptr && size > 0) return kRegAccessDenied;
    std::string bytes(static_cast<const char*>(data), data == nullptr ? 0 : size);
    RegistryValue* existing = m_node->FindValue(name);
    if (existing == nullptr) {
      m_node->values.push_back({name, type, std::move(bytes)});
      if (Save(m_state.get())) return kRegOk;
      m_node->values.pop_back();
      return kRegAccessDenied;
    }
    RegistryValue before = *existing;
    existing->type = type;
    existing->data = std::move(bytes);
    if (Save(m_state.get())) return kRegOk;
    *existing = std::move(before);
    return kRegAccessDenied;
  }

 private:
  std::shared_ptr<RegistryFileState> m_state;
  RegistryNode* m_node;
  std::size_t m_depth;
};

void ReportToStderr(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

}  // namespace

std::string DefaultRegistryPath() {
  auto variable = [](const char* name) -> std::string {
    const char* value = std::getenv(name);
    return value == nullptr ? "" : value;
  };
  std::string explicitPath = variable("MERO_REGISTRY");
  if (!explicitPath.empty()) return explicitPath;
  std::string config = variable("XDG_CONFIG_HOME");
  if (!config.empty() && config[0] == '/') return config + "/merosync/registry";
  std::string home = variable("HOME");
  if (!home.empty()) return home + "/.config/merosync/registry";
  return "";
}

PosixRegistry::PosixRegistry() : PosixRegistry(DefaultRegistryPath()) {}

PosixRegistry::PosixRegistry(std::string path, ProblemReporter report)
    : m_path(std::move(path)), m_report(report ? std::move(report) : ReportToStderr) {}

PosixRegistry::~PosixRegistry() = default;

std::unique_ptr<RegistryKey> PosixRegistry::CurrentUser() {
  std::shared_ptr<RegistryFileState> state = Load(m_path, m_report, &m_lastReported);
  RegistryNode* root = &state->root;
  return std::make_unique<PosixRegistryKey>(std::move(state), root, 0);
}

}  // namespace mero
