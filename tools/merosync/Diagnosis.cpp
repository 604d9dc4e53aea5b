/*
 * Turns the failures of a synchronization into messages for the user, by looking again at the
 * files and folder involved. For each failed database ExplainFailures tries the causes in turn: an
 * undefined data source, a damaged desktop file, then a folder that cannot be written. The file
 * checks come from the desktop file scan, while the folder is tested by really writing a small
 * file into it. Damage also sets the exit status and may add a short problem to the database's
 * outcome.
 */
#include "merosync/Diagnosis.h"

#include <memory>

#include "merosync/DesktopFileScan.h"
#include "merosync/RecordTable.h"
#include "system/HostSystem.h"

namespace merosync {
namespace {

// A folder the conduit could not save into: what keeps it from writing.
std::string WhyNotWritable(mero::FileSystem& files, const std::string& folder) {
  // `folder` must end in a separator, as the name is simply appended. A byte is written and
  // flushed because a file can often still be created where there is no room for its contents.
  std::unique_ptr<mero::File> probe;
  std::string temp;
  mero::host::ClearLastError();
  if (files.CreateReplacement(folder + "merosync.probe", "", &probe, &temp) != mero::kStatusOk) {
    return mero::host::LastErrorText("no file can be made there");
  }
  const char byte = 0;
  const bool written =
      probe->Write(&byte, 1) == mero::kStatusOk && probe->Flush() == mero::kStatusOk;
  // The error text is taken before the probe is closed and removed, since those calls could
  // replace it. Closing comes before removing because some systems refuse to remove an open file.
  const std::string why = written ? "" : mero::host::LastErrorText("the write failed");
  probe.reset();
  static_cast<void>(files.RemoveFile(temp));  // a probe left is removed by the next run
  return why;
}

}  // namespace

namespace {

// The layout a desktop file must have: the handheld's (none when it gives
// no field, as the conduit then takes the file's own).
const std::vector<mero::FieldDescriptor>* Layout(const DatabaseOutcome& outcome) {
  // The pointer leads into `outcome`, so it holds only while those fields are left unchanged.
  return outcome.fields.empty() ? nullptr : &outcome.fields;
}

std::string Brief(const std::string& path, const std::string& fault) {
  std::size_t start = path.size();
  while (start > 0 && !mero::host::IsPathSeparator(path[start - 1])) --start;
  const std::string name = path.substr(start);
  return "damaged " + name + " (" + fault.substr(0, fault.find(':')) + ")";
}

// The message for one database whose desktop files may be damaged; "" when
// they read well.
std::string ExplainDesktopFiles(DatabaseOutcome& outcome, const DatabaseState& state,
                                const std::string& userFolder, mero::FileSystem& files) {
  const std::string cdb = DesktopPathOf(userFolder, outcome.name, ".cdb");
  const std::string bak = DesktopPathOf(userFolder, outcome.name, ".bak");
  std::string fault =
      state.desktop.present ? FindDesktopFileFault(files, cdb, Layout(outcome)) : "";
  if (!fault.empty()) {
    // A problem already recorded is kept, and the short one only fills an empty list.
    if (outcome.problems.empty()) outcome.problems.push_back(Brief(cdb, fault));
    return cdb + ": " + fault + "; " + outcome.name +
           " was not synchronized: mend that line, or put back the files of before the last "
           "sync with \"merosync restore --last\", or copy " +
           bak + " (the state after the last good sync) over it";
  }
  // The .bak is read only when the .cdb gave no fault and the plan was a slow sync, so one
  // database gets at most one message here.
  if (!state.backupPresent || outcome.plan.operation != "slow") return "";
  fault = FindDesktopFileFault(files, bak, Layout(outcome));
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
    // A mirrored database has its records in a data source, so its desktop files are not examined
    // even when nothing is found wrong with that source.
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
      // This must match the wording of the recorded problem. One match is enough, as the folder is
      // the same for the whole run.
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
  // A file waiting to be installed is work enough to hold the warning back. The warning leaves the
  // exit status alone, which depends on `skippedFiles` only.
  if (before.databases.empty() && before.installFiles.empty()) {
    report.Warning("no database of the handheld image " + imageFolder + " has the creator " +
                   creator +
                   ", and no .cdi or .csm file waits in the user folder: nothing was "
                   "synchronized (--creator names the conduit's four-character code)");
  }
  return skippedFiles.empty() ? 0 : kExitDamaged;
}

}  // namespace merosync
