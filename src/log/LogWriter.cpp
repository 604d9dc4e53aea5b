// The one writer of the message table: every line is composed in place in a
// buffer one longer than the longest entry, so composing and cutting to
// kMaxLogText cost no allocation.
#include "log/LogWriter.h"

#include <charconv>
#include <cstring>

#include "log/SyncLog.h"

namespace mero {
namespace {

using TextBuffer = char[kMaxLogText + 1];

// The string-table text of `id` in `buffer`, NUL-terminated, at most
// kMaxLogText characters; its length, 0 when missing.
std::size_t LoadInto(StringTable& strings, std::uint32_t id, TextBuffer& buffer) {
  std::memset(buffer, 0, sizeof buffer);
  std::int32_t length = strings.Load(id, buffer, sizeof buffer);
  if (length <= 0) length = 0;
  if (static_cast<std::size_t>(length) > kMaxLogText) length = kMaxLogText;
  buffer[length] = '\0';
  return static_cast<std::size_t>(length);
}

// One entry's text, built piece by piece; whatever passes kMaxLogText is cut.
// A text is taken up to its first NUL, as the log takes the entry.
class EntryText {
 public:
  EntryText() { m_text[0] = '\0'; }

  void Append(const char* text) { Append(text, std::strlen(text)); }
  /// The first `count` characters of `text`, none of them a NUL.
  void Append(const char* text, std::size_t count) {
    const std::size_t room = kMaxLogText - m_length;
    if (count > room) count = room;
    std::memcpy(m_text + m_length, text, count);
    m_length += count;
    m_text[m_length] = '\0';
  }
  void AppendNumber(std::int32_t number) {
    char digits[16];
    const std::to_chars_result shown = std::to_chars(digits, digits + sizeof digits, number);
    Append(digits, static_cast<std::size_t>(shown.ptr - digits));
  }
  /// The string-table text of `id` as LoadLogText gives it; loaded in place
  /// when it opens the entry, as it mostly does.
  void AppendStringText(StringTable& strings, std::uint32_t id) {
    if (m_length == 0) {
      LoadInto(strings, id, m_text);
      m_length = std::strlen(m_text);
      return;
    }
    TextBuffer text;
    LoadInto(strings, id, text);
    Append(text);
  }
  /// The record-contents line, which always fits an entry whole.
  void AppendRecordDump(const std::uint8_t* data, std::uint32_t size) {
    char line[kRecordDumpSize];
    char* target = m_length == 0 ? m_text : line;
    FormatRecordDump(data, size, target);
    if (target == m_text) {
      m_length = std::strlen(m_text);
    } else {
      Append(line);
    }
  }
  const char* Text() const { return m_text; }

 private:
  static_assert(sizeof(TextBuffer) >= kRecordDumpSize, "a record-contents line fits an entry");
  TextBuffer m_text;
  std::size_t m_length = 0;
};

const char* NameOf(const LogArguments& arguments) {
  return arguments.name != nullptr ? arguments.name->c_str() : "";
}

// The line's text with its placeholders filled.
void AppendFormatted(const LogLine& line, const LogArguments& arguments, StringTable& strings,
                     EntryText& entry) {
  const char* text = line.text;
  for (const char* mark = std::strchr(text, '%'); mark != nullptr && mark[1] != '\0';
       mark = std::strchr(text, '%')) {
    entry.Append(text, static_cast<std::size_t>(mark - text));
    switch (mark[1]) {
      case 't':
        entry.AppendStringText(strings, line.textId);
        break;
      case 's':
        entry.Append(NameOf(arguments));
        break;
      case '1':
        entry.AppendNumber(arguments.numbers[0]);
        break;
      case '2':
        entry.AppendNumber(arguments.numbers[1]);
        break;
      default:
        break;
    }
    text = mark + 2;
  }
  entry.Append(text);
}

// False when the line writes no entry: a note line without a note.
bool ComposeLine(const LogLine& line, const LogArguments& arguments, StringTable& strings,
                 EntryText& entry) {
  switch (line.kind) {
    case LineKind::kText:
      entry.AppendStringText(strings, line.textId);
      break;
    case LineKind::kFormat:
      AppendFormatted(line, arguments, strings, entry);
      break;
    case LineKind::kRecord:
      entry.AppendRecordDump(arguments.record, arguments.recordSize);
      break;
    case LineKind::kNotedProblem:
      if (arguments.note == nullptr || arguments.note->empty()) return false;
      entry.Append(arguments.note->c_str());
      break;
    case LineKind::kEnd:
      return false;
  }
  return true;
}

}  // namespace

void WriteLogMessage(HotSyncLog& log, StringTable& strings, LogMessageId message,
                     const LogArguments& arguments) {
  const LogMessageRow& row = LogMessageRowOf(message);
  std::int32_t activity = row.activity;
  for (const LogLine& line : row.lines) {
    if (line.kind == LineKind::kEnd) break;
    EntryText entry;
    if (!ComposeLine(line, arguments, strings, entry)) continue;
    log.AddEntry(entry.Text(), activity);
    activity = kActivityContinue;
  }
}

void WriteLogEntry(HotSyncLog& log, const char* text, std::int32_t activity) {
  EntryText entry;
  entry.Append(text);
  log.AddEntry(entry.Text(), activity);
}

std::string LoadLogText(StringTable& strings, std::uint32_t id) {
  TextBuffer buffer;
  const std::size_t length = LoadInto(strings, id, buffer);
  return std::string(buffer, length);
}

}  // namespace mero
