#include "merosync/DesktopFileScan.h"

#include <memory>

#include "database/CdbReader.h"
#include "database/LineFile.h"
#include "system/HostSystem.h"

namespace merosync {
namespace {

std::string Line(std::size_t number, const std::string& what) {
  return "line " + std::to_string(number) + ": " + what;
}

std::string FieldText(const mero::FieldDescriptor& field) {
  return std::string(mero::FieldTypeName(field.m_type)) + " SIZE:" + std::to_string(field.m_size);
}

// The number of the line that ends at or after byte `position`.
std::size_t LineAt(mero::FileSystem& files, const std::string& path, std::uint64_t position) {
  std::unique_ptr<mero::File> file;
  if (files.OpenForRead(path, &file) != mero::kStatusOk) return 1;
  mero::LineFile lines(*file);
  std::vector<char> buffer(mero::kRecordLineCapacity);
  std::size_t number = 0;
  while (lines.Position() < position && lines.ReadLine(buffer.data(), buffer.size())) ++number;
  return number == 0 ? 1 : number;
}

std::string HeaderFault(mero::FileSystem& files, const std::string& path, mero::LineFile& lines,
                        const mero::CdbHeader& header, mero::Status status) {
  if (status != mero::kStatusOk) {
    return status == mero::kStatusDesktopOpenFailed
               ? "cannot be read"
               : Line(LineAt(files, path, lines.Position()),
                      "not the header a .cdb file starts with (#CDBID, #MAJREV, #MINREV, "
                      "#FLDCNT and #RECCNT, each with its value, then any #SYNCMODE and #DSN)");
  }
  if ((header.majorRevision != 1 && header.majorRevision != 2) || header.minorRevision != 0) {
    return Line(2, "#MAJREV " + std::to_string(header.majorRevision) + " and #MINREV " +
                       std::to_string(header.minorRevision) +
                       ": this conduit reads revisions 1.0 and 2.0");
  }
  return "";
}

std::string FieldFault(const char* line, std::size_t number, std::uint16_t index, bool cut,
                       const std::vector<mero::FieldDescriptor>* expected) {
  std::uint16_t fieldNumber = 0;
  mero::FieldDescriptor field;
  const std::string wanted = "#FLDNUM:" + std::to_string(index + 1);
  if (cut || !mero::ParseFieldLine(line, &fieldNumber, &field) || fieldNumber != index + 1) {
    return Line(number, "should be the field line \"" + wanted + " TYPE:N|S|NA|BA SIZE:n\"");
  }
  if (expected && index < expected->size() && field != (*expected)[index]) {
    return Line(number, "field " + std::to_string(index + 1) + " is " + FieldText(field) +
                            " here, but the handheld database has " +
                            FieldText((*expected)[index]));
  }
  return "";
}

std::string RecordFault(mero::LineFile& lines, const mero::CdbHeader& header,
                        const std::vector<mero::FieldDescriptor>& fields, std::size_t number,
                        const RecordVisitor& visit) {
  std::vector<char> line(mero::kRecordLineCapacity);
  std::vector<std::uint8_t> values(mero::kMaxRecordValues);
  const mero::NumberConventions conventions = mero::CurrentNumberConventions();
  mero::DesktopRecord record;
  std::uint32_t records = 0;
  while (lines.ReadLine(line.data(), line.size())) {
    ++number;
    if (lines.LastLineCut()) return Line(number, "is longer than a record line may be");
    if (records == header.recordCount) {
      return Line(number, "is one record more than #RECCNT says (" +
                              std::to_string(header.recordCount) + ")");
    }
    if (mero::ParseRecordLineWith(line.data(), fields, conventions, values.data(), values.size(),
                                  &record) != mero::kStatusOk) {
      return Line(number,
                  "not a record line of these fields: an ID and a status in hexadecimal, then "
                  "one value per field, texts in double quotes");
    }
    ++records;
    if (visit) visit(record);
  }
  if (lines.Error() != mero::kStatusOk) return "cannot be read to its end";
  if (records != header.recordCount) {
    return Line(number, "the file ends after " + std::to_string(records) +
                            " record lines, but #RECCNT says " +
                            std::to_string(header.recordCount));
  }
  return "";
}

std::string ScanLines(mero::FileSystem& files, const std::string& path,
                      const std::vector<mero::FieldDescriptor>* expected,
                      const RecordVisitor& visit, DesktopFileScan* scan) {
  std::unique_ptr<mero::File> file;
  mero::host::ClearLastError();
  if (files.OpenForRead(path, &file) != mero::kStatusOk) {
    return "cannot be opened: " + mero::host::LastErrorText("no such file");
  }
  mero::LineFile lines(*file);
  mero::CdbHeader header;
  const mero::Status parsed = mero::ParseHeader(lines, &header);
  std::string fault = HeaderFault(files, path, lines, header, parsed);
  if (!fault.empty()) return fault;
  scan->hasSyncMode = header.hasSyncMode;
  scan->syncMode = header.syncMode;
  std::size_t number = LineAt(files, path, lines.Position());
  if (expected && expected->size() != header.fieldCount) {
    return Line(4, "#FLDCNT is " + std::to_string(header.fieldCount) +
                       ", but the handheld database has " + std::to_string(expected->size()) +
                       " fields");
  }
  std::vector<mero::FieldDescriptor> fields(header.fieldCount);
  char line[mero::kHeaderLineCapacity];
  for (std::uint16_t i = 0; i < header.fieldCount; ++i) {
    if (!lines.ReadLine(line, sizeof line)) return Line(number + 1, "the field lines end early");
    fault = FieldFault(line, ++number, i, lines.LastLineCut(), expected);
    if (!fault.empty()) return fault;
    std::uint16_t fieldNumber = 0;
    mero::ParseFieldLine(line, &fieldNumber, &fields[i]);
  }
  return RecordFault(lines, header, fields, number, visit);
}

}  // namespace

DesktopFileScan ScanDesktopFile(mero::FileSystem& files, const std::string& path,
                                const std::vector<mero::FieldDescriptor>* expected,
                                const RecordVisitor& visit) {
  DesktopFileScan scan;
  scan.fault = ScanLines(files, path, expected, visit, &scan);
  return scan;
}

std::string FindDesktopFileFault(mero::FileSystem& files, const std::string& path,
                                 const std::vector<mero::FieldDescriptor>* expected) {
  return ScanDesktopFile(files, path, expected, nullptr).fault;
}

}  // namespace merosync
