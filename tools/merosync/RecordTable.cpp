/*
 * Turns a desktop file or a handheld database file into a RecordTable that the formatters can
 * write out. LoadRecordTable picks the reader by extension. The desktop reader lets the library
 * load the file, then AddDesktopRecords fills the table. The handheld reader parses the image,
 * takes the field layout from its application info block and decodes each record into the desktop
 * layout. From there both share ValueCells, which walks a record's bytes with one offset, so
 * fields must be read in layout order. Texts stay in the handheld's code page until they are
 * shown.
 */
#include "merosync/RecordTable.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "cdb/DesktopFile.h"
#include "codec/HandheldCodec.h"
#include "codec/HeaderBlock.h"
#include "image/ImageFiles.h"
#include "image/PdbFile.h"
#include "merosync/TextEncoding.h"
#include "system/HostSystem.h"

namespace merosync {
namespace {

using mero::DesktopRecord;
using mero::FieldDescriptor;

// Two digits per byte, high half first, without separators: the bytes DE 00 EF become "DE00EF".
std::string Hex(const std::uint8_t* bytes, std::size_t size) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < size; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 0x0F];
  }
  return out;
}

// Numbers as the desktop shows them; the values that are not numbers by
// their own names, as JSON spells them too.
std::string Number(double value) {
  // NaN and the infinities are caught first because printf spells them its own way. Fifteen
  // significant digits keep 0.1 as "0.1", where seventeen would show 0.10000000000000001; 1e300
  // comes out as "1e+300".
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
  char text[40];
  std::snprintf(text, sizeof text, "%.15g", value);
  return text;
}

// Copies the bytes instead of casting the pointer, because a number that follows a text can start
// at an odd offset. The caller makes sure that 8 bytes are left.
double ReadDouble(const std::uint8_t* at) {
  double value = 0;
  std::memcpy(&value, at, sizeof value);  // the desktop layout is little-endian, as is this host
  return value;
}

// The cell of the field at `*at` of `size` value bytes; moves `*at` past it.
TableCell ValueCell(const std::uint8_t* data, std::size_t size, const FieldDescriptor& field,
                    std::size_t* at) {
  TableCell cell;
  // A number with fewer than 8 bytes left falls through to the last branch: an empty kNone cell,
  // with `*at` unmoved.
  if (field.m_type == mero::kFieldNumber && *at + 8 <= size) {
    cell.kind = CellKind::kNumber;
    cell.numbers.push_back(ReadDouble(&data[*at]));
    cell.text = Number(cell.numbers.back());
    *at += 8;
  } else if (field.m_type == mero::kFieldString) {
    cell.kind = CellKind::kText;
    // The text ends at its NUL or, without one, at the end of the record. "Paper" at offset 0
    // gives end 5 and moves `*at` to 6. The step past the NUL is capped at `size`, since the byte
    // array branch computes size - *at, which would wrap if `*at` ever passed the end.
    std::size_t end = *at;
    while (end < size && data[end] != 0) ++end;
    cell.text.assign(reinterpret_cast<const char*>(data + *at), end - *at);
    *at = std::min(end + 1, size);
  } else if (field.m_type == mero::kFieldNumberArray) {
    cell.kind = CellKind::kNumbers;
    // A record that ends early gives fewer elements than the layout names. The text joins them
    // with single spaces, as in "1 -2", while `numbers` keeps the values themselves.
    for (std::uint16_t i = 0; i < field.m_size && *at + 8 <= size; ++i, *at += 8) {
      cell.numbers.push_back(ReadDouble(&data[*at]));
      cell.text += (i ? " " : "") + Number(cell.numbers.back());
    }
  } else if (field.m_type == mero::kFieldByteArray) {
    cell.kind = CellKind::kBytes;
    const std::size_t length = std::min<std::size_t>(field.m_size, size - *at);
    cell.text = Hex(&data[*at], length);
    *at += length;
  } else {
    cell.kind = CellKind::kNone;
  }
  return cell;
}

// The values of a record in the desktop layout, one cell per field.
std::vector<TableCell> ValueCells(const DesktopRecord& record,
                                  const std::vector<FieldDescriptor>& fields) {
  std::vector<TableCell> cells;
  std::size_t at = 0;
  // The offset carries over from field to field, and a field without bytes still gets a cell, so
  // cells and columns stay aligned.
  for (const FieldDescriptor& field : fields) {
    cells.push_back(ValueCell(record.m_data.data(), record.m_data.size(), field, &at));
  }
  return cells;
}

// Each name brings its own trailing space and the last one is cut off, so several flags read "new
// modified" and a status of 0 gives an empty text.
std::string StatusFlags(std::uint8_t status) {
  std::string flags;
  if (status & mero::kRecordNew) flags += "new ";
  if (status & mero::kRecordModified) flags += "modified ";
  if (status & mero::kRecordDeleted) flags += "deleted ";
  if (status & mero::kRecordOrphan) flags += "orphan ";
  if (!flags.empty()) flags.pop_back();
  return flags;
}

std::string RecordAttributes(std::uint8_t attributes) {
  std::string flags;
  if (attributes & 0x80) flags += "deleted ";
  if (attributes & 0x40) flags += "dirty ";
  if (attributes & 0x20) flags += "busy ";
  if (attributes & 0x10) flags += "secret ";
  // The low four bits double as the category, so 0x08 counts as the archive flag only when the
  // deleted or busy bit is set. 0x88 reads "deleted archive", whereas 0x48 is just "dirty", in
  // category 8.
  if ((attributes & 0xA0) && (attributes & 0x08)) flags += "archive ";
  if (!flags.empty()) flags.pop_back();
  return flags;
}

TableCell Cell(const std::string& text) { return {CellKind::kLabel, text, {}}; }

// Headings count from 1 and carry the type, such as "2:N", so two fields of one type still get
// different names.
void AddFieldColumns(const std::vector<FieldDescriptor>& fields, RecordTable* table) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    table->columns.push_back(std::to_string(i + 1) + ":" + mero::FieldTypeName(fields[i].m_type));
  }
}

}  // namespace

std::vector<std::string> ShownValues(const DesktopRecord& record,
                                     const std::vector<FieldDescriptor>& fields) {
  std::vector<std::string> texts;
  for (const TableCell& cell : ValueCells(record, fields)) {
    // Only text cells hold handheld bytes and need decoding; the other kinds are ASCII already.
    // Escaping comes after decoding, so it works on UTF-8.
    texts.push_back(cell.kind == CellKind::kText ? EscapeControls(HandheldToUtf8(cell.text))
                                                 : cell.text);
  }
  return texts;
}

// Heading lines and rows are added to what `table` already holds, but the columns are set anew. A
// caller can therefore put its own heading line in first.
void AddDesktopRecords(const mero::DesktopDatabase& db, RecordTable* table) {
  // A table read on its own has no sync mode; a mirrored one names its data
  // source in the line its reader puts first.
  if (!db.m_odbcMirrored || db.m_syncMode != mero::kSyncModeNotSpecified) {
    table->heading.push_back("sync mode: " + mero::SyncModeName(db.m_syncMode));
  }
  if (!db.m_dsn.empty() && !db.m_odbcMirrored) {
    table->heading.push_back("data source: " + ShownDataSource(db.m_dsn));
  }
  table->heading.push_back("records: " + std::to_string(db.Records().size()));
  table->columns = {"id", "status"};
  AddFieldColumns(db.Fields(), table);
  for (const auto& record : db.Records()) {
    char id[16];
    std::snprintf(id, sizeof id, "0x%08X", static_cast<unsigned>(record.m_id));
    std::vector<TableCell> row = {Cell(id), Cell(StatusFlags(record.m_status))};
    for (TableCell& cell : ValueCells(record, db.Fields())) row.push_back(cell);
    table->rows.push_back(row);
  }
}

namespace {

// The error texts have no subject, because the caller prints the file name in front of them.
bool LoadDesktopTable(const std::string& path, RecordTable* table, std::string* error) {
  std::unique_ptr<mero::DesktopDatabase> db;
  const mero::Status status = mero::LoadDesktopFileInto(mero::host::SystemFiles(), path, &db);
  if (status != mero::kStatusOk) {
    *error = status == mero::kStatusDesktopOpenFailed ? "cannot be opened or read"
                                                      : "is not a valid desktop database file";
    return false;
  }
  AddDesktopRecords(*db, table);
  return true;
}

// Takes the code from its high byte down, so 0x44415441 reads "DATA". A byte outside printable
// ASCII becomes "?", which keeps the heading at four characters per code.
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
  // Resource databases and invalid files each get their own error text; then everything but a
  // record database leaves before `table` is touched.
  const mero::image::PdbKind kind = mero::image::ParsePdb(bytes, &db, &problem);
  if (kind == mero::image::PdbKind::kResources) *error = "is a resource database";
  if (kind == mero::image::PdbKind::kInvalid) *error = "is not a valid Palm database: " + problem;
  if (kind != mero::image::PdbKind::kRecords) return false;
  table->heading.push_back("database: " + db.name + "  type " + FourChars(db.type) + "  creator " +
                           FourChars(db.creator));
  table->heading.push_back("version " + std::to_string(db.version) + ", modification number " +
                           std::to_string(db.modNumber));
  mero::HeaderBlockInfo info;
  // Without an application info block that parses there is no field layout, and the records go out
  // as hexadecimal under a single "bytes" column.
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
    // With the deleted or busy bit set, the low bits are no category and the cell stays empty;
    // 0x43 is a dirty record in category 3.
    const bool hasCategory = (r.attributes & 0xA0) == 0;
    std::vector<TableCell> row = {Cell(id), Cell(RecordAttributes(r.attributes)),
                                  Cell(hasCategory ? std::to_string(r.attributes & 0x0F) : "")};
    DesktopRecord decoded;
    if (described && mero::DecodeRecordValues(r.bytes.data(), r.bytes.size(), info.fields,
                                              info.formatVersion, &decoded) == mero::kStatusOk) {
      for (TableCell& cell : ValueCells(decoded, info.fields)) row.push_back(cell);
    } else {
      // One record that does not decode does not fail the load: its bytes stand in one label cell
      // in place of the field cells, so its row can be shorter than the columns.
      row.push_back(Cell(Hex(r.bytes.data(), r.bytes.size())));
    }
    table->rows.push_back(row);
  });
  return true;
}

// std::tolower is undefined for negative values, hence the unsigned char parameter for bytes past
// ASCII.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

bool LoadRecordTable(const std::string& path, RecordTable* table, std::string* error) {
  // The last dot of the whole path is taken. For "a.b/file" that gives ".b/file", which matches no
  // extension and ends in the error below.
  const std::size_t dot = path.find_last_of('.');
  const std::string extension = dot == std::string::npos ? "" : Lower(path.substr(dot));
  if (extension == ".cdb" || extension == ".cdi" || extension == ".bak") {
    return LoadDesktopTable(path, table, error);
  }
  if (extension == ".pdb" || extension == ".prc") return LoadHandheldTable(path, table, error);
  *error = "is not a .cdb, .cdi, .bak, .pdb or .prc file";
  return false;
}

}  // namespace merosync
