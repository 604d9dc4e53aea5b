// The three forms a record table is written in: aligned text, CSV and JSON.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "merosync/RecordTable.h"
#include "merosync/TextEncoding.h"

namespace merosync {
namespace {

using Json = nlohmann::ordered_json;

// The text of a cell in UTF-8: only texts come in the handheld's code page.
std::string CellText(const TableCell& cell) {
  return cell.kind == CellKind::kText ? HandheldToUtf8(cell.text) : cell.text;
}

bool IsDecimalNumber(const std::string& text) {
  std::size_t at = 0;
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
  bool digits = false;
  bool point = false;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    if (c >= '0' && c <= '9') {
      digits = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (digits && at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
    const std::size_t exponent = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    if (at == exponent) return false;
  }
  return digits && at == text.size();
}

// A number as JSON holds it; the three values that are not numbers, which
// JSON has no literal for, by their names.
Json JsonNumber(double value) {
  if (std::isfinite(value)) return value;
  if (std::isnan(value)) return "NaN";
  return value < 0 ? "-Infinity" : "Infinity";
}

Json JsonValue(const TableCell& cell) {
  switch (cell.kind) {
    case CellKind::kNumber:
      return cell.numbers.empty() ? Json() : JsonNumber(cell.numbers[0]);
    case CellKind::kNumbers: {
      Json numbers = Json::array();
      for (double value : cell.numbers) numbers.push_back(JsonNumber(value));
      return numbers;
    }
    case CellKind::kNone:
      return nullptr;
    default:
      return CellText(cell);
  }
}

// DEL and the C1 controls, which the JSON writer leaves as they are, as \u
// escapes. Their bytes can only stand inside strings, where the escape
// means the same character.
std::string EscapeRemainingControls(const std::string& json) {
  std::string out;
  out.reserve(json.size());
  for (std::size_t i = 0; i < json.size(); ++i) {
    const auto c = static_cast<unsigned char>(json[i]);
    const auto next = i + 1 < json.size() ? static_cast<unsigned char>(json[i + 1]) : 0;
    char escape[8];
    if (c == 0x7F) {
      out += "\\u007f";
    } else if (c == 0xC2 && next >= 0x80 && next < 0xA0) {
      std::snprintf(escape, sizeof escape, "\\u%04x", next);
      out += escape;
      ++i;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

std::string CsvField(const std::string& text) {
  const bool formula = !text.empty() &&
                       std::string("=+-@\t\r").find(text[0]) != std::string::npos &&
                       !IsDecimalNumber(text);
  if (!formula && text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = formula ? "\"'" : "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string FormatAsText(const RecordTable& table) {
  std::string out;
  for (const std::string& line : table.heading) out += EscapeControls(HandheldToUtf8(line)) + "\n";
  std::vector<std::vector<std::string>> lines = {table.columns};
  for (const auto& row : table.rows) {
    std::vector<std::string> cells;
    for (const TableCell& cell : row) cells.push_back(EscapeControls(CellText(cell)));
    lines.push_back(cells);
  }
  std::vector<std::size_t> widths(table.columns.size(), 0);
  for (const auto& cells : lines) {
    for (std::size_t i = 0; i < cells.size() && i < widths.size(); ++i) {
      widths[i] = std::max(widths[i], CharacterCount(cells[i]));
    }
  }
  for (const auto& cells : lines) {
    for (std::size_t i = 0; i < cells.size(); ++i) {
      out += cells[i];
      if (i + 1 < cells.size() && i < widths.size()) {
        out += std::string(widths[i] - CharacterCount(cells[i]) + 2, ' ');
      }
    }
    out += "\n";
  }
  return out;
}

std::string FormatAsCsv(const RecordTable& table, bool escapeControls) {
  std::string out;
  auto line = [&](const std::vector<std::string>& cells) {
    for (std::size_t i = 0; i < cells.size(); ++i) out += (i ? "," : "") + CsvField(cells[i]);
    out += "\r\n";
  };
  line(table.columns);
  for (const auto& row : table.rows) {
    std::vector<std::string> cells;
    for (const TableCell& cell : row) {
      const std::string text = CellText(cell);
      cells.push_back(escapeControls ? EscapeControls(text) : text);
    }
    line(cells);
  }
  return out;
}

std::string FormatAsJson(const RecordTable& table, bool asciiOnly) {
  // One record per line, so that line tools can take the output apart too.
  std::string json = "[";
  for (std::size_t r = 0; r < table.rows.size(); ++r) {
    Json record = Json::object();
    for (std::size_t i = 0; i < table.rows[r].size() && i < table.columns.size(); ++i) {
      record[table.columns[i]] = JsonValue(table.rows[r][i]);
    }
    // Every text is whole UTF-8 (decoded from the code page), so the writer's
    // error handler never has to step in; it replaces rather than throws.
    json += (r ? ",\n  " : "\n  ") +
            record.dump(-1, ' ', asciiOnly, nlohmann::json::error_handler_t::replace);
  }
  json += "\n]\n";
  return asciiOnly ? json : EscapeRemainingControls(json);
}

}  // namespace merosync
