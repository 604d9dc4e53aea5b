/*
 * Converts between a tree of registry nodes and its line-based text. Reading cuts the text into
 * trimmed lines and lets a key line choose the node that later value lines fill; a Cursor moves
 * along each value line, and the Take functions advance it past what they accept. Writing walks
 * the tree and picks for each value a form that reads back to the same type and bytes. The two
 * directions must change together: what one escapes, the other has to decode.
 */
#include "platform/posix/RegistryFormat.h"

#include <cstdint>
#include <cstdio>

namespace mero {
namespace {

constexpr char kFileComment[] =
    "; MERO registry. [key\\path] lines; values: \"name\"=sz:\"text\" | dword:hhhhhhhh |"
    " hex:hh,.. | hex(type):hh,..\n";

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Newline and carriage return count, so an escaped name or text cannot break its line in two.
// Bytes from 0x80 up do not count: UTF-8 text is written as it is.
bool IsControl(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

void AppendHexByte(std::string* out, unsigned char byte) {
  static const char kDigits[] = "0123456789abcdef";
  out->push_back(kDigits[byte >> 4]);
  out->push_back(kDigits[byte & 0x0F]);
}

// One line being read, left to right.
struct Cursor {
  const std::string& line;
  // May end up one past the end after a failed escape. AtEnd and TakeHexByte allow for that, but
  // Take would throw from compare, so callers stop at the first failure.
  std::size_t pos;

  bool AtEnd() const { return pos >= line.size(); }
  char Peek() const { return AtEnd() ? '\0' : line[pos]; }
  // Moves only on a full match, so callers can try one literal after another from the same place.
  bool Take(const char* literal) {
    std::size_t length = std::char_traits<char>::length(literal);
    if (line.compare(pos, length, literal) != 0) return false;
    pos += length;
    return true;
  }
  // Two hexadecimal digits as one byte.
  bool TakeHexByte(unsigned char* byte) {
    if (pos + 2 > line.size()) return false;
    int high = HexDigit(line[pos]);
    int low = HexDigit(line[pos + 1]);
    if (high < 0 || low < 0) return false;
    *byte = static_cast<unsigned char>(high * 16 + low);
    pos += 2;
    return true;
  }
};

// Leaves the cursor just after the closing quote. False when the line ends first or an escape is
// unknown; `text` may then hold the part read so far.
bool TakeQuoted(Cursor* in, std::string* text) {
  text->clear();
  if (!in->Take("\"")) return false;
  while (!in->AtEnd()) {
    char c = in->line[in->pos++];
    if (c == '"') return true;
    if (c != '\\') {
      text->push_back(c);
      continue;
    }
    char escape = in->Peek();
    ++in->pos;
    unsigned char byte = 0;
    if (escape == '\\' || escape == '"') {
      text->push_back(escape);
    } else if (escape == 'x' && in->TakeHexByte(&byte)) {
      text->push_back(static_cast<char>(byte));
    } else {
      return false;
    }
  }
  return false;
}

// "hh,hh,..." up to the end of the line; empty is no bytes.
bool TakeHexBytes(Cursor* in, std::string* data) {
  data->clear();
  if (in->AtEnd()) return true;
  for (;;) {
    while (in->Peek() == ' ') ++in->pos;
    unsigned char byte = 0;
    // Reached again after each comma, so "01," and "01,,02" fail here: a comma promises another
    // byte.
    if (!in->TakeHexByte(&byte)) return false;
    data->push_back(static_cast<char>(byte));
    while (in->Peek() == ' ') ++in->pos;
    if (in->AtEnd()) return true;
    if (!in->Take(",")) return false;
  }
}

// Stops at `maxDigits` and leaves further digits for the caller to judge. Both callers pass 8, the
// most a 32-bit number holds without overflow.
bool TakeHexNumber(Cursor* in, std::size_t maxDigits, std::uint32_t* number) {
  std::size_t digits = 0;
  *number = 0;
  while (digits < maxDigits && HexDigit(in->Peek()) >= 0) {
    *number = *number * 16 + static_cast<std::uint32_t>(HexDigit(in->Peek()));
    ++in->pos;
    ++digits;
  }
  return digits > 0;
}

// The part after "=": the type and the stored bytes. Empty when it reads.
std::string TakeTypedData(Cursor* in, RegistryValue* value) {
  if (in->Take("sz:")) {
    if (!TakeQuoted(in, &value->data)) return "bad sz text";
    value->type = 1;  // REG_SZ
    value->data.push_back('\0');
  } else if (in->Take("dword:")) {
    std::uint32_t number = 0;
    std::size_t start = in->pos;
    // Exactly eight digits: seven fail here, while a ninth stays unread and is caught by the
    // end-of-line check below.
    if (!TakeHexNumber(in, 8, &number) || in->pos - start != 8) return "bad dword digits";
    value->type = 4;  // REG_DWORD
    value->data.clear();
    // Lowest byte first, whatever the machine's own order: 4d45524f is stored as 4f 52 45 4d.
    for (int shift = 0; shift < 32; shift += 8)
      value->data.push_back(static_cast<char>(number >> shift));
  } else if (in->Take("hex(")) {
    if (!TakeHexNumber(in, 8, &value->type) || !in->Take("):")) return "bad hex type";
    if (!TakeHexBytes(in, &value->data)) return "bad hex bytes";
  } else if (in->Take("hex:")) {
    value->type = 3;  // REG_BINARY
    if (!TakeHexBytes(in, &value->data)) return "bad hex bytes";
  } else {
    return "unknown value type";
  }
  return in->AtEnd() ? "" : "text after the value";
}

bool DecodeKeyName(const std::string& encoded, std::string* name) {
  name->clear();
  Cursor in{encoded, 0};
  while (!in.AtEnd()) {
    char c = encoded[in.pos++];
    unsigned char byte = static_cast<unsigned char>(c);
    if (c == '%' && !in.TakeHexByte(&byte)) return false;
    // A decoded separator, as in "a%5cb", would make a name that no path could reach, since paths
    // are split at each backslash.
    if (byte == '\\') return false;
    name->push_back(static_cast<char>(byte));
  }
  return !name->empty();
}

// The key a "[path]" line names, made when missing; null, with *problem
// saying why, when unreadable or deeper than any key may be.
RegistryNode* TakeKeyLine(const std::string& line, RegistryNode* root, std::string* problem) {
  *problem = "bad key line; its values are left out";
  if (line.size() < 2 || line.back() != ']') return nullptr;
  std::vector<std::string> encodedNames;
  // Only the outer brackets are cut off, so names may contain brackets; "[]" gives no names and
  // therefore the root.
  if (!SplitRegistryPath(line.substr(1, line.size() - 2), &encodedNames)) return nullptr;
  if (encodedNames.size() > kMaxRegistryDepth) {
    *problem = "bad key line: a key deeper than " + std::to_string(kMaxRegistryDepth) +
               " levels; its values are left out";
    return nullptr;
  }
  std::vector<std::string> names(encodedNames.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    // All names are decoded before the first node is made, so a bad line leaves no half-built
    // branch behind.
    if (!DecodeKeyName(encodedNames[i], &names[i])) return nullptr;
  }
  RegistryNode* node = root;
  for (const std::string& name : names) {
    RegistryNode* child = node->FindChild(name);
    node = child != nullptr ? child : node->AddChild(name);
  }
  return node;
}

// A '"name"=...' line into `key`; empty when it reads, else what is wrong.
std::string TakeValueLine(const std::string& line, RegistryNode* key) {
  Cursor in{line, 0};
  // Filled here first: a line that fails partway leaves the key as it was.
  RegistryValue value;
  if (!TakeQuoted(&in, &value.name)) return "bad value name";
  if (!in.Take("=")) return "expected = after the value name";
  std::string problem = TakeTypedData(&in, &value);
  if (!problem.empty()) return problem;
  // The first value stays. The check ignores ASCII case and also covers values from an earlier
  // section of the same key.
  if (key->FindValue(value.name) != nullptr) return "value set twice in this key";
  key->values.push_back(std::move(value));
  return "";
}

std::string TrimLine(const std::string& line) {
  std::size_t start = line.find_first_not_of(" \t");
  if (start == std::string::npos) return "";
  std::size_t end = line.find_last_not_of(" \t\r");
  return line.substr(start, end + 1 - start);
}

void AppendQuoted(std::string* out, const std::string& text) {
  out->push_back('"');
  for (char c : text) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (c == '\\' || c == '"') {
      out->push_back('\\');
      out->push_back(c);
    } else if (IsControl(byte)) {
      out->append("\\x");
      AppendHexByte(out, byte);
    } else {
      out->push_back(c);
    }
  }
  out->push_back('"');
}

void AppendHexList(std::string* out, const std::string& data) {
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (i > 0) out->push_back(',');
    AppendHexByte(out, static_cast<unsigned char>(data[i]));
  }
}

// Chooses the form by what the reader can restore. Text without a final NUL goes out as hex(1),
// because sz would add one on reading; a type 4 value of two bytes goes out as hex(4):61,62,
// because dword stands for exactly four.
void AppendValueLine(std::string* out, const RegistryValue& value) {
  AppendQuoted(out, value.name);
  out->push_back('=');
  if (value.type == 1 && !value.data.empty() && value.data.back() == '\0') {
    out->append("sz:");
    AppendQuoted(out, value.data.substr(0, value.data.size() - 1));
  } else if (value.type == 4 && value.data.size() == 4) {
    std::uint32_t number = 0;
    // Starts at the highest byte, the reverse of the reader's loop. The cast keeps bytes from 0x80
    // up from being sign-extended over the rest.
    for (int i = 3; i >= 0; --i) number = number << 8 | static_cast<unsigned char>(value.data[i]);
    char digits[16];
    std::snprintf(digits, sizeof digits, "dword:%08x", static_cast<unsigned>(number));
    out->append(digits);
  } else {
    char prefix[24];
    std::snprintf(prefix, sizeof prefix, "hex(%x):", static_cast<unsigned>(value.type));
    out->append(value.type == 3 ? "hex:" : prefix);
    AppendHexList(out, value.data);
  }
  out->push_back('\n');
}

void AppendKeyName(std::string* out, const std::string& name) {
  for (char c : name) {
    unsigned char byte = static_cast<unsigned char>(c);
    // "%" is escaped too, or a key named "%41" would read back as "A"; it becomes "%2541". Names
    // must hold no backslash, which is not escaped here.
    if (IsControl(byte) || c == '%') {
      out->push_back('%');
      AppendHexByte(out, byte);
    } else {
      out->push_back(c);
    }
  }
}

// Every key below `top` (whose own path is `topPath`) with its values, each
// key before the keys below it. The walk keeps its own stack: a tree may be as
// deep as kMaxRegistryDepth, and the text of a deep key is long.
void AppendKeys(std::string* out, const RegistryNode& top, const std::string& topPath) {
  struct Pending {
    const RegistryNode* node;
    std::string path;
  };
  std::vector<Pending> stack;
  auto pushChildren = [&stack](const RegistryNode& node, const std::string& path) {
    // Pushed last to first, so that they come off in their order.
    for (auto child = node.children.rbegin(); child != node.children.rend(); ++child) {
      std::string childPath = path;
      if (!childPath.empty()) childPath.push_back('\\');
      AppendKeyName(&childPath, (*child)->name);
      stack.push_back({child->get(), std::move(childPath)});
    }
  };
  pushChildren(top, topPath);
  while (!stack.empty()) {
    // Taken off the stack before its children go on: pushing may reallocate the vector, and a
    // reference to the old top would dangle.
    Pending key = std::move(stack.back());
    stack.pop_back();
    *out += "[" + key.path + "]\n";
    for (const RegistryValue& value : key.node->values) AppendValueLine(out, value);
    pushChildren(*key.node, key.path);
  }
}

}  // namespace

void ParseRegistryText(const std::string& text, RegistryNode* root,
                       std::vector<RegistryProblem>* problems) {
  RegistryNode* key = nullptr;
  // `key` is null both before the first key line and after a rejected one. This tells them apart:
  // values under a rejected line are passed over silently, as that line is already reported.
  bool inBadKey = false;
  int lineNumber = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = TrimLine(text.substr(start, end - start));
    start = end + 1;
    // Counted before blank and comment lines are skipped, so problems carry the line's place in
    // the text, from 1.
    ++lineNumber;
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[') {
      std::string problem;
      key = TakeKeyLine(line, root, &problem);
      inBadKey = key == nullptr;
      if (inBadKey) problems->push_back({lineNumber, problem});
    } else if (line[0] == '"') {
      if (inBadKey) continue;
      std::string problem = key == nullptr ? "value outside a key" : TakeValueLine(line, key);
      if (!problem.empty()) problems->push_back({lineNumber, problem});
    } else {
      problems->push_back({lineNumber, "not a key, value or comment line"});
    }
  }
}

std::string FormatRegistryText(const RegistryNode& root) {
  std::string out = kFileComment;
  if (!root.values.empty()) {
    // The root's values need this line, since the reader refuses values before the first key line.
    out += "[]\n";
    for (const RegistryValue& value : root.values) AppendValueLine(&out, value);
  }
  AppendKeys(&out, root, "");
  return out;
}

}  // namespace mero
