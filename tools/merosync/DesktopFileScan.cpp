/*
 * Reads a desktop database file in one pass, header, field lines and then records, and words the
 * first thing wrong with it. ScanLines wraps the opened file in a hashing one and ReadLines pulls
 * its lines through that, so the fingerprint comes from the same pass as the checks. An empty
 * string means no fault, and the first text that is not empty ends the reading. FingerprintFile
 * puts the raw bytes through the same hash without looking at lines.
 */
#include "merosync/DesktopFileScan.h"

#include <cstdint>
#include <memory>
#include <vector>

#include "cdb/CdbReader.h"
#include "cdb/LineFile.h"
#include "system/HostSystem.h"

namespace merosync {
namespace {

// A running hash of bytes delivered in pieces of any size: the same bytes
// give the same value however they were cut.
class ByteHash {
 public:
  // Bytes first top up a word left unfinished by an earlier call, then go in eight at a time, and
  // the rest waits in m_word. Three bytes and then ten give one full word and five waiting bytes,
  // the same as thirteen at once.
  void Add(const std::uint8_t* data, std::size_t size) {
    m_size += size;
    std::size_t i = 0;
    for (; m_filled != 0 && i < size; ++i) AddByte(data[i]);
    for (; i + 8 <= size; i += 8) {
      m_word = LittleEndianWord(data + i);
      Mix();
    }
    for (; i < size; ++i) AddByte(data[i]);
  }
  // Finishes a copy, so more bytes can still be added afterwards.
  FileFingerprint Result() {
    ByteHash last = *this;
    // At most seven bytes wait, so the top byte of the word is free and their count goes into its
    // upper three bits. Trailing zero bytes thus differ from no bytes: with three waiting, bits 61
    // and 62 are flipped.
    last.m_word ^= static_cast<std::uint64_t>(last.m_filled) << 61;
    last.Mix();
    std::uint64_t h = last.m_state ^ last.m_size;
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    return {m_size, h};
  }

 private:
  // Built by shifts, so the value does not depend on the machine's byte order or on alignment.
  // Byte n lands at bit 8n, just where AddByte puts it.
  static std::uint64_t LittleEndianWord(const std::uint8_t* p) {
    std::uint64_t word = 0;
    for (int b = 0; b < 8; ++b) word |= static_cast<std::uint64_t>(p[b]) << (8 * b);
    return word;
  }
  void AddByte(std::uint8_t byte) {
    m_word |= static_cast<std::uint64_t>(byte) << (8 * m_filled);
    if (++m_filled == 8) Mix();
  }
  void Mix() {
    std::uint64_t k = m_word * 0x87c37b91114253d5ull;
    k = (k << 31) | (k >> 33);
    m_state = ((m_state ^ (k * 0x4cf5ad432745937full)) << 27 | m_state >> 37) * 5 + 0x52dce729;
    m_word = 0;
    m_filled = 0;
  }
  std::uint64_t m_state = 0x9e3779b97f4a7c15ull;
  std::uint64_t m_word = 0;
  int m_filled = 0;
  std::uint64_t m_size = 0;
};

// A file read through, its bytes hashed as they pass; any seek that does not
// land where the reading stands spoils the hash.
class HashingFile : public mero::File {
 public:
  explicit HashingFile(mero::File& inner) : m_inner(inner) {}
  mero::Status Read(void* data, std::uint32_t size, std::uint32_t* got) override {
    const mero::Status status = m_inner.Read(data, size, got);
    if (status != mero::kStatusOk) {
      m_sequential = false;
      return status;
    }
    m_hash.Add(static_cast<const std::uint8_t*>(data), *got);
    m_position += *got;
    return status;
  }
  mero::Status Write(const void*, std::uint32_t) override { return mero::kStatusDesktopOpenFailed; }
  mero::Status Seek(std::uint64_t position) override {
    // Nothing sets the flag back: bytes skipped or read twice stay wrong in the hash even if a
    // later seek returns.
    if (position != m_position) m_sequential = false;
    return m_inner.Seek(position);
  }
  mero::Status Flush() override { return m_inner.Flush(); }
  std::uint64_t Size() override { return m_inner.Size(); }
  // Tells only that the reads ran on without a gap or an error, not that they reached the end.
  // ScanLines pairs it with an empty fault, which RecordFault gives only once no line is left.
  bool Whole() const { return m_sequential; }
  FileFingerprint Result() { return m_hash.Result(); }

 private:
  mero::File& m_inner;
  ByteHash m_hash;
  std::uint64_t m_position = 0;
  bool m_sequential = true;
};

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

// The parse gives a status but no line, so the line is worked out from how far `lines` had read.
// The status is looked at first, as the revisions count only after a good parse.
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

// `index` counts from 0 and #FLDNUM from 1, so index 1 accepts only #FLDNUM:2. The form of the
// line is settled before its type and size are compared with `expected`.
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
    // Checked before the line is parsed, so a surplus line is named as surplus whatever it holds.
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
    // `record` and `values` are used again for the next line, so a visitor must copy what it wants
    // to keep.
    if (visit) visit(record);
  }
  // ReadLine also stops on a read error, which must not be reported as too few records.
  if (lines.Error() != mero::kStatusOk) return "cannot be read to its end";
  if (records != header.recordCount) {
    return Line(number, "the file ends after " + std::to_string(records) +
                            " record lines, but #RECCNT says " +
                            std::to_string(header.recordCount));
  }
  return "";
}

std::string ReadLines(mero::FileSystem& files, const std::string& path, mero::File& file,
                      const std::vector<mero::FieldDescriptor>* expected,
                      const RecordVisitor& visit, DesktopFileScan* scan);

std::string ScanLines(mero::FileSystem& files, const std::string& path,
                      const std::vector<mero::FieldDescriptor>* expected,
                      const RecordVisitor& visit, DesktopFileScan* scan) {
  std::unique_ptr<mero::File> opened;
  // Cleared first, so that the error text taken after a failed open does not come from an earlier
  // call.
  mero::host::ClearLastError();
  if (files.OpenForRead(path, &opened) != mero::kStatusOk) {
    return "cannot be opened: " + mero::host::LastErrorText("no such file");
  }
  HashingFile file(*opened);
  std::string fault = ReadLines(files, path, file, expected, visit, scan);
  // Read to its end, the file is known by its bytes.
  if (fault.empty() && file.Whole()) {
    scan->fingerprinted = true;
    scan->fingerprint = file.Result();
  }
  return fault;
}

}  // namespace

// `*out` is written only on success. An empty file succeeds too, with size 0.
bool FingerprintFile(mero::FileSystem& files, const std::string& path, FileFingerprint* out) {
  std::unique_ptr<mero::File> file;
  if (files.OpenForRead(path, &file) != mero::kStatusOk) return false;
  ByteHash hash;
  std::vector<std::uint8_t> buffer(1 << 20);
  for (;;) {
    std::uint32_t got = 0;
    if (file->Read(buffer.data(), static_cast<std::uint32_t>(buffer.size()), &got) !=
        mero::kStatusOk) {
      return false;
    }
    if (got == 0) break;
    hash.Add(buffer.data(), got);
  }
  *out = hash.Result();
  return true;
}

namespace {

std::string ReadLines(mero::FileSystem& files, const std::string& path, mero::File& file,
                      const std::vector<mero::FieldDescriptor>* expected,
                      const RecordVisitor& visit, DesktopFileScan* scan) {
  mero::LineFile lines(file);
  mero::CdbHeader header;
  const mero::Status parsed = mero::ParseHeader(lines, &header);
  std::string fault = HeaderFault(files, path, lines, header, parsed);
  if (!fault.empty()) return fault;
  // Stored as soon as the header is good, so a scan with a later fault still carries the sync
  // mode.
  scan->hasSyncMode = header.hasSyncMode;
  scan->syncMode = header.syncMode;
  // #SYNCMODE and #DSN may be left out, so the number of header lines is taken from the position:
  // six when only #SYNCMODE is there, which makes the first field line number 7.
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
    // FieldFault has just accepted this same line, so the result needs no check.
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
