#include "merosync/RecordTable.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "database/DesktopFile.h"
#include "database/HandheldCodec.h"
#include "database/HeaderBlock.h"
#include "image/ImageFiles.h"
#include "image/PdbFile.h"
#include "log/SyncLog.h"
#include "odbc/OdbcMirror.h"
#include "platform/posix/BuiltinStringTable.h"
#include "platform/posix/PosixFileSystem.h"

namespace merosync {
namespace {

using mero::DesktopRecord;
using mero::FieldDescriptor;

std::string Hex(const std::uint8_t* bytes, std::size_t size) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < size; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 0x0F];
  }
  return out;
}

std::string Number(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.15g", value);
  return text;
}

double ReadDouble(const std::uint8_t* at) {
  double value = 0;
  std::memcpy(&value, at, sizeof value);  // the desktop layout is little-endian, as is this host
  return value;
}

// The values of a record in the desktop layout, one cell per field.
std::vector<TableCell> ValueCells(const DesktopRecord& record,
                                  const std::vector<FieldDescriptor>& fields) {
  std::vector<TableCell> cells;
  std::size_t at = 0;
  const auto& data = record.m_data;
  for (const FieldDescriptor& field : fields) {
    TableCell cell;
    if (field.m_type == mero::kFieldNumber && at + 8 <= data.size()) {
      cell.text = cell.json = Number(ReadDouble(&data[at]));
      at += 8;
    } else if (field.m_type == mero::kFieldString) {
      std::size_t end = at;
      while (end < data.size() && data[end] != 0) ++end;
      cell.text.assign(data.begin() + at, data.begin() + end);
      cell.json = JsonString(cell.text);
      at = std::min(end + 1, data.size());
    } else if (field.m_type == mero::kFieldNumberArray) {
      cell.json = "[";
      for (std::uint16_t i = 0; i < field.m_size && at + 8 <= data.size(); ++i, at += 8) {
        const std::string n = Number(ReadDouble(&data[at]));
        cell.text += (i ? " " : "") + n;
        cell.json += (i ? "," : "") + n;
      }
      cell.json += "]";
    } else if (field.m_type == mero::kFieldByteArray) {
      const std::size_t size = std::min<std::size_t>(field.m_size, data.size() - at);
      cell.text = Hex(&data[at], size);
      cell.json = JsonString(cell.text);
      at += size;
    } else {
      cell.json = "null";
    }
    cells.push_back(cell);
  }
  return cells;
}

std::string StatusFlags(std::uint8_t status) {
  std::string flags;
  if (status & mero::kStatusNew) flags += "new ";
  if (status & mero::kStatusModified) flags += "modified ";
  if (status & mero::kStatusDeleted) flags += "deleted ";
  if (status & mero::kStatusOrphan) flags += "orphan ";
  if (!flags.empty()) flags.pop_back();
  return flags;
}

std::string RecordAttributes(std::uint8_t attributes) {
  std::string flags;
  if (attributes & 0x80) flags += "deleted ";
  if (attributes & 0x40) flags += "dirty ";
  if (attributes & 0x20) flags += "busy ";
  if (attributes & 0x10) flags += "secret ";
  if ((attributes & 0xA0) && (attributes & 0x08)) flags += "archive ";
  if (!flags.empty()) flags.pop_back();
  return flags;
}

TableCell Cell(const std::string& text) { return {text, JsonString(text)}; }

void AddFieldColumns(const std::vector<FieldDescriptor>& fields, RecordTable* table) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    table->columns.push_back(std::to_string(i + 1) + ":" + mero::FieldTypeName(fields[i].m_type));
  }
}

void AddDesktopRecords(const mero::DesktopDatabase& db, RecordTable* table) {
  table->heading.push_back("sync mode: " + mero::SyncModeName(db.m_syncMode));
  if (!db.m_dsn.empty()) table->heading.push_back("data source: " + db.m_dsn);
  table->heading.push_back("records: " + std::to_string(db.m_records.size()));
  table->columns = {"id", "status"};
  AddFieldColumns(db.m_fields, table);
  for (const auto& record : db.m_records) {
    char id[16];
    std::snprintf(id, sizeof id, "0x%08X", static_cast<unsigned>(record.m_id));
    std::vector<TableCell> row = {Cell(id), Cell(StatusFlags(record.m_status))};
    for (TableCell& cell : ValueCells(record, db.m_fields)) row.push_back(cell);
    table->rows.push_back(row);
  }
}

bool LoadDesktopTable(const std::string& path, RecordTable* table, std::string* error) {
  mero::PosixFileSystem files;
  std::unique_ptr<mero::DesktopDatabase> db;
  const mero::Status status = mero::LoadDesktopFileInto(files, path, &db);
  if (status != mero::kStatusOk) {
    *error = status == mero::kStatusDesktopOpenFailed ? "cannot be opened or read"
                                                      : "is not a valid desktop database file";
    return false;
  }
  AddDesktopRecords(*db, table);
  return true;
}

// What the conduit would write to the HotSync log while reading a table,
// shown on standard error instead.
class ErrorStreamLog : public mero::HotSyncLog {
 public:
  void AddEntry(const char* text, std::int32_t) override { std::fprintf(stderr, "%s\n", text); }
};

std::string FourChars(std::uint32_t code) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const char c = static_cast<char>(code >> shift);
    text += (c >= 0x20 && c < 0x7F) ? c : '?';
  }
  return text;
}

bool LoadHandheldTable(const std::string& path, RecordTable* table, std::string* error) {
  std::vector<std::uint8_t> bytes;
  std::string problem;
  if (!mero::image::ReadWholeFile(path, &bytes, &problem)) {
    *error = "cannot be read: " + problem;
    return false;
  }
  mero::handheld::Database db;
  const mero::image::PdbKind kind = mero::image::ParsePdb(bytes, &db, &problem);
  if (kind == mero::image::PdbKind::kResources) *error = "is a resource database";
  if (kind == mero::image::PdbKind::kInvalid) *error = "is not a valid Palm database: " + problem;
  if (kind != mero::image::PdbKind::kRecords) return false;
  table->heading.push_back("database: " + db.name + "  type " + FourChars(db.type) + "  creator " +
                           FourChars(db.creator));
  table->heading.push_back("version " + std::to_string(db.version) + ", modification number " +
                           std::to_string(db.modNumber));
  mero::HeaderBlockInfo info;
  const bool described =
      db.hasAppInfo &&
      mero::ReadHeaderBlock(db.appInfo.data(), db.appInfo.size(), &info) == mero::kStatusOk;
  table->columns = {"id", "attributes", "category"};
  if (described) {
    AddFieldColumns(info.fields, table);
  } else {
    table->columns.push_back("bytes");
  }
  db.records().Visit(0, db.records().size(), [&](const mero::handheld::Record& r) {
    char id[16];
    std::snprintf(id, sizeof id, "0x%06X", static_cast<unsigned>(r.id));
    const bool hasCategory = (r.attributes & 0xA0) == 0;
    std::vector<TableCell> row = {Cell(id), Cell(RecordAttributes(r.attributes)),
                                  Cell(hasCategory ? std::to_string(r.attributes & 0x0F) : "")};
    DesktopRecord decoded;
    if (described && mero::DecodeRecordValues(r.bytes.data(), r.bytes.size(), info.fields,
                                              info.formatVersion, &decoded) == mero::kStatusOk) {
      for (TableCell& cell : ValueCells(decoded, info.fields)) row.push_back(cell);
    } else {
      row.push_back(Cell(Hex(r.bytes.data(), r.bytes.size())));
    }
    table->rows.push_back(row);
  });
  return true;
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Line breaks and control characters shown as escapes in the aligned table.
std::string Printable(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c == '\r') continue;
    if (c == '\n') {
      out += "\\n";
    } else if (c < 0x20 || c == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

bool LoadMirroredTable(const std::string& pdbPath, RecordTable* table, std::string* error) {
  std::vector<std::uint8_t> bytes;
  std::string problem;
  mero::handheld::Database handheld;
  if (!mero::image::ReadWholeFile(pdbPath, &bytes, &problem) ||
      mero::image::ParsePdb(bytes, &handheld, &problem) != mero::image::PdbKind::kRecords) {
    *error = "is not a readable handheld database: " + problem;
    return false;
  }
  mero::HeaderBlockInfo info;
  if (!handheld.hasAppInfo ||
      mero::ReadHeaderBlock(handheld.appInfo.data(), handheld.appInfo.size(), &info) !=
          mero::kStatusOk ||
      !info.mirrored) {
    *error = "does not name a data source";
    return false;
  }
  ErrorStreamLog log;
  mero::BuiltinStringTable strings;
  mero::SyncLog messages(log, strings);
  mero::DesktopDatabase db;
  db.m_odbcMirrored = true;
  db.m_dsn = info.dsn;
  if (mero::OpenMirroredDatabase(db, handheld.name, info.fieldCount, info.fields.data(),
                                 info.syncMode, messages) != mero::kStatusOk) {
    *error = "its table in " + info.dsn + " cannot be read";
    return false;
  }
  table->heading.push_back("table " + handheld.name + " of data source " + info.dsn);
  AddDesktopRecords(db, table);
  return true;
}

bool LoadRecordTable(const std::string& path, RecordTable* table, std::string* error) {
  const std::size_t dot = path.find_last_of('.');
  const std::string extension = dot == std::string::npos ? "" : Lower(path.substr(dot));
  if (extension == ".cdb" || extension == ".cdi" || extension == ".bak") {
    return LoadDesktopTable(path, table, error);
  }
  if (extension == ".pdb" || extension == ".prc") return LoadHandheldTable(path, table, error);
  *error = "is not a .cdb, .cdi, .bak, .pdb or .prc file";
  return false;
}

std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c >= 0x7F) {
      // Texts are 8-bit without a character set: each byte is one code point.
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string FormatAsText(const RecordTable& table) {
  std::string out;
  for (const std::string& line : table.heading) out += line + "\n";
  std::vector<std::size_t> widths;
  for (const std::string& column : table.columns) widths.push_back(column.size());
  for (const auto& row : table.rows) {
    for (std::size_t i = 0; i < row.size() && i < widths.size(); ++i) {
      widths[i] = std::max(widths[i], Printable(row[i].text).size());
    }
  }
  auto line = [&](const std::vector<std::string>& cells) {
    std::string text;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      text += cells[i];
      if (i + 1 < cells.size()) text += std::string(widths[i] - cells[i].size() + 2, ' ');
    }
    return text + "\n";
  };
  out += line(table.columns);
  for (const auto& row : table.rows) {
    std::vector<std::string> cells;
    for (const TableCell& cell : row) cells.push_back(Printable(cell.text));
    out += line(cells);
  }
  return out;
}

std::string FormatAsCsv(const RecordTable& table) {
  std::string out;
  auto line = [&](const std::vector<std::string>& cells) {
    for (std::size_t i = 0; i < cells.size(); ++i) out += (i ? "," : "") + CsvField(cells[i]);
    out += "\r\n";
  };
  line(table.columns);
  for (const auto& row : table.rows) {
    std::vector<std::string> cells;
    for (const TableCell& cell : row) cells.push_back(cell.text);
    line(cells);
  }
  return out;
}

std::string FormatAsJson(const RecordTable& table) {
  std::string out = "[\n";
  for (std::size_t r = 0; r < table.rows.size(); ++r) {
    out += "  {";
    for (std::size_t i = 0; i < table.rows[r].size() && i < table.columns.size(); ++i) {
      out += (i ? ", " : "") + JsonString(table.columns[i]) + ": " + table.rows[r][i].json;
    }
    out += r + 1 < table.rows.size() ? "},\n" : "}\n";
  }
  return out + "]\n";
}

}  // namespace merosync
