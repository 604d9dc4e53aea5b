#include "merosync/Diagnosis.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include "database/CdbReader.h"
#include "database/LineFile.h"
#include "merosync/RecordTable.h"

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
                        const std::vector<mero::FieldDescriptor>& fields, std::size_t number) {
  std::vector<char> line(mero::kRecordLineCapacity);
  std::vector<std::uint8_t> values(mero::kMaxRecordValues);
  std::uint32_t records = 0;
  while (lines.ReadLine(line.data(), line.size())) {
    ++number;
    if (lines.LastLineCut()) return Line(number, "is longer than a record line may be");
    if (records == header.recordCount) {
      return Line(number, "is one record more than #RECCNT says (" +
                              std::to_string(header.recordCount) + ")");
    }
    mero::DesktopRecord record;
    if (mero::ParseRecordLine(line.data(), fields, values.data(), values.size(), &record) !=
        mero::kStatusOk) {
      return Line(number,
                  "not a record line of these fields: an ID and a status in hexadecimal, then "
                  "one value per field, texts in double quotes");
    }
    ++records;
  }
  if (lines.Error() != mero::kStatusOk) return "cannot be read to its end";
  if (records != header.recordCount) {
    return Line(number, "the file ends after " + std::to_string(records) +
                            " record lines, but #RECCNT says " +
                            std::to_string(header.recordCount));
  }
  return "";
}

// A folder the conduit could not save into: what keeps it from writing.
std::string WhyNotWritable(mero::FileSystem& files, const std::string& folder) {
  std::unique_ptr<mero::File> probe;
  std::string temp;
  errno = 0;
  if (files.CreateReplacement(folder + "merosync.probe", "", &probe, &temp) != mero::kStatusOk) {
    return errno != 0 ? std::strerror(errno) : "no file can be made there";
  }
  const char byte = 0;
  const bool written =
      probe->Write(&byte, 1) == mero::kStatusOk && probe->Flush() == mero::kStatusOk;
  const int why = errno;
  probe.reset();
  files.RemoveFile(temp);
  return written ? "" : std::strerror(why);
}

}  // namespace

std::string FindDesktopFileFault(mero::FileSystem& files, const std::string& path,
                                 const std::vector<mero::FieldDescriptor>* expected) {
  std::unique_ptr<mero::File> file;
  errno = 0;
  if (files.OpenForRead(path, &file) != mero::kStatusOk) {
    return std::string("cannot be opened: ") + (errno != 0 ? std::strerror(errno) : "no such file");
  }
  mero::LineFile lines(*file);
  mero::CdbHeader header;
  const mero::Status parsed = mero::ParseHeader(lines, &header);
  std::string fault = HeaderFault(files, path, lines, header, parsed);
  if (!fault.empty()) return fault;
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
  return RecordFault(lines, header, fields, number);
}

namespace {

std::string Brief(const std::string& path, const std::string& fault) {
  const std::string name = path.substr(path.rfind('/') + 1);
  return "damaged " + name + " (" + fault.substr(0, fault.find(':')) + ")";
}

// The message for one database whose desktop files may be damaged; "" when
// they read well.
std::string ExplainDesktopFiles(DatabaseOutcome& outcome, const DatabaseState& state,
                                const std::string& userFolder, mero::FileSystem& files) {
  const std::string cdb = DesktopPathOf(userFolder, outcome.name, ".cdb");
  const std::string bak = DesktopPathOf(userFolder, outcome.name, ".bak");
  std::string fault =
      state.desktop.present ? FindDesktopFileFault(files, cdb, &outcome.fields) : "";
  if (!fault.empty()) {
    if (outcome.problems.empty()) outcome.problems.push_back(Brief(cdb, fault));
    return cdb + ": " + fault + "; " + outcome.name +
           " was not synchronized: mend that line, or put back the files of before the last "
           "sync with \"merosync restore --last\", or copy " +
           bak + " (the state after the last good sync) over it";
  }
  if (!state.backupPresent || outcome.plan.operation != "slow") return "";
  fault = FindDesktopFileFault(files, bak, &outcome.fields);
  if (fault.empty()) return "";
  if (outcome.problems.empty()) outcome.problems.push_back(Brief(bak, fault));
  return bak + ": " + fault +
         "; a slow sync compares with it: mend that line, or remove it and sync once with "
         "--type handheld-to-desktop or desktop-to-handheld";
}

}  // namespace

Explanations ExplainFailures(std::vector<DatabaseOutcome>* outcomes, const FolderState& before,
                             bool syncFailed, const std::string& userFolder,
                             mero::FileSystem& files) {
  Explanations explanations;
  for (DatabaseOutcome& outcome : *outcomes) {
    const DatabaseState* state = before.Find(outcome.name);
    if ((outcome.problems.empty() && !syncFailed) || !state || !outcome.installedFrom.empty()) {
      continue;
    }
    if (outcome.mirrored) {
      if (!outcome.problems.empty() && !DataSourceDefined(state->header.dsn)) {
        explanations.messages.push_back(
            outcome.name + ": its records are kept in the ODBC data source " +
            ShownDataSource(state->header.dsn) +
            ", which is not defined: define it in odbc.ini (unixODBC reads $ODBCINI, and the "
            "files in $ODBCSYSINI or /etc)");
      }
      continue;
    }
    const std::string message = ExplainDesktopFiles(outcome, *state, userFolder, files);
    if (!message.empty()) {
      explanations.messages.push_back(message);
      explanations.exitStatus = kExitDamaged;
      continue;
    }
    for (const std::string& problem : outcome.problems) {
      if (problem.find("Could not save the Desktop file") == std::string::npos) continue;
      const std::string why = WhyNotWritable(files, userFolder);
      if (!why.empty()) {
        explanations.messages.push_back(outcome.name + ": its desktop file cannot be written in " +
                                        userFolder + ": " + why);
      }
      break;
    }
  }
  return explanations;
}

int WarnAboutLeftOut(const std::vector<std::string>& skippedFiles, const FolderState& before,
                     const std::string& creator, const std::string& imageFolder,
                     SyncReport& report) {
  if (before.databases.empty() && before.installFiles.empty()) {
    report.Warning("no database of the handheld image " + imageFolder + " has the creator " +
                   creator +
                   ", and no .cdi or .csm file waits in the user folder: nothing was "
                   "synchronized (--creator names the conduit's four-character code)");
  }
  return skippedFiles.empty() ? 0 : kExitDamaged;
}

}  // namespace merosync
