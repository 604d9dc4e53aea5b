/*
 * Checks the exact entries that SyncLog hands to a HotSyncLog. A test builds a SyncLog from a
 * RecordingLog and a string table, calls message methods and compares the recorded lines, so
 * wording, codes, order and number of entries all count. BuiltinStringTable supplies the usual
 * texts, and OneTextTable an artificial one for empty and overlong texts. Two arrays of cases feed
 * loops: one runs messages with ordinary arguments, the other moves the length of the argument
 * across the limit of 127 characters. The state behind the log header outlives a single SyncLog,
 * so the header test resets it before it starts.
 */
#include "log/SyncLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/posix/BuiltinStringTable.h"

namespace mero {
namespace {

// Keeps every entry as "activity|text".
class RecordingLog : public HotSyncLog {
 public:
  // The text is copied into a string before the call returns, so a caller may reuse its buffer for
  // the next entry. Code 14 with text "x" is kept as "14|x", and a continuation line with code -1
  // as "-1|x".
  void AddEntry(const char* text, std::int32_t activity) override {
    lines.push_back(std::to_string(activity) + "|" + text);
  }
  // Entries stand in the order of the calls. Tests compare the whole vector, so an extra, missing
  // or swapped entry fails just as a wrong text does.
  std::vector<std::string> lines;
};

// Every identifier has the same text, long or short as a test needs.
class OneTextTable : public StringTable {
 public:
  explicit OneTextTable(std::string text) : m_text(std::move(text)) {}
  // Follows the contract of a bounded text load: at most capacity - 1 characters, then a NUL, and
  // the returned length leaves the NUL out. With a text of 200 characters and a capacity of 128 it
  // copies 127, puts the NUL at index 127 and returns 127.
  std::int32_t Load(std::uint32_t, char* buffer, std::int32_t capacity) override {
    // Must come before the subtraction below: a capacity of 0 would give -1, which turns into a
    // huge size_t, and the whole text would be copied into a buffer without room. The buffer is
    // left untouched here, not even terminated.
    if (capacity <= 0) return 0;
    std::size_t length = std::min(m_text.size(), static_cast<std::size_t>(capacity - 1));
    std::memcpy(buffer, m_text.data(), length);
    buffer[length] = '\0';
    return static_cast<std::int32_t>(length);
  }

 private:
  std::string m_text;
};

// The dump is a single entry with a line break inside it, not two entries, so the break and the
// four spaces of indent belong to the expected text. This string must stay above kRecordLine and
// kMessageCases, since objects in one source file are initialized in the order of their
// definitions and both are built from it.
const std::string kDumpPrefix = "Record contents (first 75 bytes):\n    ";

// The letters A and B and eight zero bytes.
const std::uint8_t kRecord[10] = {'A', 'B', 0, 0, 0, 0, 0, 0, 0, 0};
// The dump shows one character per byte: the two letters as they are and a dot for each of the
// eight zero bytes, ten characters for ten bytes. The code is -1 because the dump follows a first
// line that carries the message's own code.
const std::string kRecordLine = "-1|" + kDumpPrefix + "AB........";

// One message and all it should log. The function makes the call with its arguments filled in, so
// methods with different parameters can share one loop; the name only labels a failure.
struct MessageCase {
  const char* name;
  std::function<void(SyncLog&)> write;
  std::vector<std::string> lines;
};

// Expected lines hold the code, a bar and the full text, compared character by character, double
// spaces included. The first line of a message bears its code and the lines after it -1; pure
// progress messages, such as TransferringApplicationFile, use -1 from the start. Negative numbers
// are used on purpose in HandheldRecordsNotCopied and UnsupportedVersion, to show that the sign is
// printed. A new message needs a row here, and one in kCutCases too if its first line takes a text
// argument.
const MessageCase kMessageCases[] = {
    {"DesktopRecordsNotCopied",
     [](SyncLog& log) { log.LogDesktopRecordsNotCopied(12, 10); },
     {"14|   - Some Desktop records were not copied to Pilot. Your Pilot may be full.",
      "-1|     To correct this situation, delete some records and HotSync again.",
      "-1|     Desktop = 12, Pilot = 10"}},
    {"HandheldRecordsNotCopied",
     [](SyncLog& log) { log.LogHandheldRecordsNotCopied(3, -7); },
     {"14|   - Some Pilot records were not copied to the Desktop. Your computer may be",
      "-1|     full or you may have reached the maximum allowed records on the desktop.",
      "-1|     To correct this situation, delete some records and HotSync again.",
      "-1|     Desktop = 3, Pilot = -7"}},
    {"SaveFailed",
     [](SyncLog& log) { log.LogSaveFailed(); },
     {"17|   - Could not save the Desktop file.",
      "-1|     Your Desktop disk may be full.  Check the disk space and HotSync again."}},
    {"ReadRecordFailed",
     [](SyncLog& log) { log.LogReadRecordFailed(); },
     {"8|   - Could not read the next Pilot record.",
      "-1|     Please check your connections and try again."}},
    {"PurgeFailed",
     [](SyncLog& log) { log.LogPurgeFailed(); },
     {"10|   - Could not purge the deleted records on Pilot.",
      "-1|     Please check your connections and try again."}},
    {"CopyToHandheldFailed",
     [](SyncLog& log) { log.LogCopyToHandheldFailed(kRecord, 10); },
     {"9|   - Could not copy the following record to Pilot:", kRecordLine,
      "-1|     Your Pilot may be full.  Check the Pilot's Memory Application."}},
    {"AddToHandheldFailed",
     [](SyncLog& log) { log.LogAddToHandheldFailed(kRecord, 10, 16403); },
     {"9|   - Could not copy the following record to Pilot:", kRecordLine,
      "-1|     Your Pilot may be full.  Check the Pilot's Memory Application."}},
    {"ModifyOnHandheldFailed",
     [](SyncLog& log) { log.LogModifyOnHandheldFailed(kRecord, 10, 16404); },
     {"11|   - Could not modify the following record on Pilot:", kRecordLine,
      "-1|     Please check your connections and try again."}},
    {"DeleteOnHandheldFailed",
     [](SyncLog& log) { log.LogDeleteOnHandheldFailed(kRecord, 10, 8193); },
     {"12|   - Could not delete the following record on Pilot:", kRecordLine,
      "-1|     Please check your connections and try again."}},
    {"CopyToDesktopFailed",
     [](SyncLog& log) { log.LogCopyToDesktopFailed(kRecord, 10); },
     {"13|   - Could not copy the following record to the Desktop:", kRecordLine}},
    {"ModifiedBothConflict",
     [](SyncLog& log) { log.LogModifiedBothConflict(kRecord, 10); },
     {"0|   - The following record was modified on both Pilot and the Desktop:", kRecordLine,
      "-1|     This record will be duplicated on each platform.",
      "-1|     Delete the unwanted record and HotSync again."}},
    {"ModifiedDeletedConflict",
     [](SyncLog& log) { log.LogModifiedDeletedConflict(kRecord, 10); },
     {"2|   - The following record was modified on one platform and deleted on the other.",
      "-1|     The modified version will appear on both platforms.", kRecordLine}},
    {"CannotOpenApplicationFile",
     [](SyncLog& log) { log.LogCannotOpenApplicationFile("/home/u/Game.csm"); },
     {"22|    Unable to open application file /home/u/Game.csm"}},
    {"CannotReadApplicationFile",
     [](SyncLog& log) { log.LogCannotReadApplicationFile(); },
     {"22|    Unable to read the application file"}},
    {"CannotCreateOnHandheld",
     [](SyncLog& log) { log.LogCannotCreateOnHandheld(); },
     {"22|    Unable to create the application file in the Pilot"}},
    {"CannotWriteApplicationFile",
     [](SyncLog& log) { log.LogCannotWriteApplicationFile(); },
     {"22|    Unable to write the application file to the Pilot"}},
    {"TransferringApplicationFile",
     [](SyncLog& log) { log.LogTransferringApplicationFile("Game.csm"); },
     {"-1|    Transfering Application File:  Game.csm"}},
    {"CannotOpenCdiFile",
     [](SyncLog& log) { log.LogCannotOpenCdiFile("/home/u/New.cdi"); },
     {"22|    Unable to open CDI database file /home/u/New.cdi"}},
    {"CannotOpenLocalDatabase",
     [](SyncLog& log) { log.LogCannotOpenLocalDatabase("/home/u/Stock.cdb"); },
     {"22|    Unable to open local database file /home/u/Stock.cdb"}},
    {"CannotOpenRemoteDatabase",
     [](SyncLog& log) { log.LogCannotOpenRemoteDatabase(); },
     {"22|    Unable to open remote database file"}},
    {"CannotSortLocalDatabase",
     [](SyncLog& log) { log.LogCannotSortLocalDatabase(); },
     {"22|    Unable to sort local database file"}},
    {"UnsupportedVersion",
     [](SyncLog& log) { log.LogUnsupportedVersion(-12); },
     {"22|    Unsupported runtime sync database version -12"}},
    {"SyncPreferenceSkip",
     [](SyncLog& log) { log.LogSyncPreferenceSkip("Stock"); },
     {"-1|    Sync preference was set such that file Stock is not to be Synchronized"}},
    {"SyncFailure",
     [](SyncLog& log) { log.LogSyncFailure("First SyncReadDBList"); },
     {"21|    Sync failure error - First SyncReadDBList"}},
    {"SynchronizingDatabase",
     [](SyncLog& log) { log.LogSynchronizingDatabase("Stock"); },
     {"-1|    Synchronizing Database File:  Stock"}},
    {"TransferringCdiFile",
     [](SyncLog& log) { log.LogTransferringCdiFile("New.cdi"); },
     {"-1|    Transfering Database Initailization CDI File:  New.cdi"}},
    {"NameDoesNotFitHandheld",
     [](SyncLog& log) { log.LogNameDoesNotFitHandheld("Stock.pdb"); },
     {"22|    The name of file Stock.pdb is too long for a Pilot database"}},
    {"DataSourceNameTooLong",
     [](SyncLog& log) { log.LogDataSourceNameTooLong("Stock"); },
     {"22|    The data source name of Stock is too long for the Pilot"}},
    {"TooManyFields",
     [](SyncLog& log) { log.LogTooManyFields("Stock"); },
     {"22|    Stock has more fields than a Pilot database can hold"}},
    {"ApplicationFileTooLarge",
     [](SyncLog& log) { log.LogApplicationFileTooLarge("Game.csm"); },
     {"22|    Application file Game.csm is too large for the Pilot"}},
    {"FolderBusy",
     [](SyncLog& log) { log.LogFolderBusy("/home/u/Pat"); },
     {"22|    Another synchronization of /home/u/Pat is running"}},
    {"CannotUseFolder",
     [](SyncLog& log) { log.LogCannotUseFolder("/home/u/Pat"); },
     {"22|    Unable to use the desktop folder /home/u/Pat"}},
    {"CloseOnHandheldFailed",
     [](SyncLog& log) { log.LogCloseOnHandheldFailed(); },
     {"22|   - Could not save the database on Pilot.",
      "-1|     Please check your connections and try again."}},
    {"NoBackupForSlowSync",
     [](SyncLog& log) { log.LogNoBackupForSlowSync("/home/u/Stock.bak"); },
     {"22|    No backup file /home/u/Stock.bak to compare with",
      "-1|     HotSync once with Desktop overwrites Handheld or Handheld overwrites Desktop."}},
    {"RecordAddedAgain",
     [](SyncLog& log) { log.LogRecordAddedAgain(kRecord, 10); },
     {"11|   - The following record was not on Pilot and is added to it again:", kRecordLine}},
    {"SharedDesktopFile",
     [](SyncLog& log) { log.LogSharedDesktopFile("Stock"); },
     {"22|    Stock is not synchronized: another database has the same desktop file"}},
    {"FinishingReplacement",
     [](SyncLog& log) { log.LogFinishingReplacement("Stock"); },
     {"-1|    Finishing the copy of Stock to Pilot that an earlier HotSync left undone"}},
    {"UserFolderMissing",
     [](SyncLog& log) { log.LogUserFolderUnusable("/home/u/Pat", FolderProblem::kMissing); },
     {"22|    The user folder does not exist:", "-1|    /home/u/Pat"}},
    {"UserFolderOutsideCodePage",
     [](SyncLog& log) {
       // The two escapes are the UTF-8 bytes of one letter, and the "t" after them is no hex
       // digit, so it ends the second escape. The expected entry holds the same bytes: the path is
       // logged as it was given, without conversion.
       log.LogUserFolderUnusable("/home/u/P\xC3\xA4t", FolderProblem::kOutsideCodePage);
     },
     {"22|    The user folder's name has characters outside the ANSI code page:",
      "-1|    /home/u/P\xC3\xA4t"}},
};

// Each case gets a new log and a new SyncLog, so neither entries nor a noted file problem can leak
// from one case into the next. EXPECT_EQ lets the loop go on after a mismatch, and one run shows
// every message that differs.
TEST(SyncLogTest, EveryMessageWritesItsEntriesInOrder) {
  for (const MessageCase& message : kMessageCases) {
    // All cases fail at the same EXPECT_EQ, so the trace is what tells which message was wrong.
    SCOPED_TRACE(message.name);
    RecordingLog log;
    BuiltinStringTable strings;
    SyncLog syncLog(log, strings);
    // A name is set although no expected line contains it: composing the header must not add an
    // entry to the log.
    syncLog.SetHeaderName("MERO");
    message.write(syncLog);
    EXPECT_EQ(log.lines, message.lines);
  }
}

// An entry is still written when its text comes back empty, so the code reaches the log and the
// number of entries stays the same. The third line shows which parts come from the table:
// "Desktop" is gone, while the indent of five spaces, the two counts and ", Pilot = " are still
// there.
TEST(SyncLogTest, MissingStringTextsGiveEmptyEntriesWithTheirCodes) {
  RecordingLog log;
  OneTextTable strings("");
  SyncLog syncLog(log, strings);
  syncLog.LogDesktopRecordsNotCopied(1, 2);
  EXPECT_EQ(log.lines, (std::vector<std::string>{"14|", "-1|", "-1|      = 1, Pilot = 2"}));
}

// A message with one text argument, taken apart so that the test can build the entry for an
// argument of any length. The code is a string because it is simply joined in front of the bar.
struct CutCase {
  const char* name;
  std::function<void(SyncLog&, const std::string&)> write;
  std::string prefix;  // the entry text before the argument
  std::string suffix;  // after it
  std::string code;
};

// The spaces next to the argument belong to the prefix or suffix, because the lengths in the test
// are reckoned from these two strings. Prefix and suffix together must stay shorter than 126
// characters, the smallest total tried, so that at least one character is left for the argument.
const CutCase kCutCases[] = {
    {"CannotOpenApplicationFile",
     [](SyncLog& log, const std::string& arg) { log.LogCannotOpenApplicationFile(arg); },
     "    Unable to open application file ", "", "22"},
    {"CannotOpenCdiFile",
     [](SyncLog& log, const std::string& arg) { log.LogCannotOpenCdiFile(arg); },
     "    Unable to open CDI database file ", "", "22"},
    {"CannotOpenLocalDatabase",
     [](SyncLog& log, const std::string& arg) { log.LogCannotOpenLocalDatabase(arg); },
     "    Unable to open local database file ", "", "22"},
    {"SyncPreferenceSkip",
     [](SyncLog& log, const std::string& arg) { log.LogSyncPreferenceSkip(arg); },
     "    Sync preference was set such that file ", " is not to be Synchronized", "-1"},
    {"NameDoesNotFitHandheld",
     [](SyncLog& log, const std::string& arg) { log.LogNameDoesNotFitHandheld(arg); },
     "    The name of file ", " is too long for a Pilot database", "22"},
    {"DataSourceNameTooLong",
     [](SyncLog& log, const std::string& arg) { log.LogDataSourceNameTooLong(arg); },
     "    The data source name of ", " is too long for the Pilot", "22"},
    {"TooManyFields", [](SyncLog& log, const std::string& arg) { log.LogTooManyFields(arg); },
     "    ", " has more fields than a Pilot database can hold", "22"},
    {"ApplicationFileTooLarge",
     [](SyncLog& log, const std::string& arg) { log.LogApplicationFileTooLarge(arg); },
     "    Application file ", " is too large for the Pilot", "22"},
    {"SyncFailure", [](SyncLog& log, const std::string& arg) { log.LogSyncFailure(arg); },
     "    Sync failure error - ", "", "21"},
    {"TransferringApplicationFile",
     [](SyncLog& log, const std::string& arg) { log.LogTransferringApplicationFile(arg); },
     "    Transfering Application File:  ", "", "-1"},
    {"SynchronizingDatabase",
     [](SyncLog& log, const std::string& arg) { log.LogSynchronizingDatabase(arg); },
     "    Synchronizing Database File:  ", "", "-1"},
    {"TransferringCdiFile",
     [](SyncLog& log, const std::string& arg) { log.LogTransferringCdiFile(arg); },
     "    Transfering Database Initailization CDI File:  ", "", "-1"},
    {"FolderBusy", [](SyncLog& log, const std::string& arg) { log.LogFolderBusy(arg); },
     "    Another synchronization of ", " is running", "22"},
    {"CannotUseFolder", [](SyncLog& log, const std::string& arg) { log.LogCannotUseFolder(arg); },
     "    Unable to use the desktop folder ", "", "22"},
    {"SharedDesktopFile",
     [](SyncLog& log, const std::string& arg) { log.LogSharedDesktopFile(arg); }, "    ",
     " is not synchronized: another database has the same desktop file", "22"},
    {"FinishingReplacement",
     [](SyncLog& log, const std::string& arg) { log.LogFinishingReplacement(arg); },
     "    Finishing the copy of ", " to Pilot that an earlier HotSync left undone", "-1"},
};

// Arguments that make the entry 126, 127, 128 and far more than 127 long.
TEST(SyncLogTest, EntriesWithArgumentsAreCutAt127Characters) {
  // Totals of 126 and 127 must come through whole, 128 must lose exactly one character, and 400
  // shows that a long argument can push the suffix out altogether. For TooManyFields the fixed
  // part is 4 + 47 = 51 characters, so a total of 128 takes an argument of 77, and the entry loses
  // the final "d" of "hold".
  for (const CutCase& message : kCutCases) {
    std::size_t fixed = message.prefix.size() + message.suffix.size();
    for (std::size_t total : {126u, 127u, 128u, 400u}) {
      SCOPED_TRACE(std::string(message.name) + " " + std::to_string(total));
      // The subtraction is unsigned: a fixed part longer than the total would wrap to a huge
      // length, and an equal one would leave an empty string, on which back() below is not
      // allowed.
      std::string argument(total - fixed, 'p');
      // A different last character marks where the argument ends. Without a suffix it is the 127th
      // character at a total of 127 and the one cut off at 128, so a limit that is off by one
      // shows up in either direction.
      argument.back() = 'Z';
      RecordingLog log;
      BuiltinStringTable strings;
      SyncLog syncLog(log, strings);
      message.write(syncLog, argument);
      std::string whole = message.prefix + argument + message.suffix;
      // The cut applies to the finished entry, not to the argument alone, and the code in front of
      // the bar does not count towards the 127. For a total of 126, substr returns the whole text.
      std::vector<std::string> expected = {message.code + "|" + whole.substr(0, 127)};
      EXPECT_EQ(log.lines, expected);
    }
  }
}

// Here the table's own text is too long, whichever identifier is asked for. The limit has to hold
// for a text loaded on its own, for entries that are nothing but a loaded text, and for entries
// composed from a text and further parts.
TEST(SyncLogTest, StringTextsAreCutAt127Characters) {
  std::string text(200, 't');
  RecordingLog log;
  OneTextTable strings(text);
  SyncLog syncLog(log, strings);
  // The number is arbitrary in this test, as OneTextTable ignores it.
  EXPECT_EQ(syncLog.LoadText(3347), std::string(127, 't'));
  syncLog.LogSaveFailed();
  syncLog.LogDesktopRecordsNotCopied(5, 6);
  syncLog.LogTransferringApplicationFile("Game.csm");
  std::string cut(127, 't');
  // The loaded text alone fills an entry, so "Game.csm" no longer appears in the progress line. In
  // the line of counts the five spaces of indent come first and leave room for 122 characters of
  // text, which is what cut.substr(5) gives; " = 5, Pilot = 6" falls beyond the limit.
  EXPECT_EQ(log.lines, (std::vector<std::string>{
                           "17|" + cut, "-1|" + cut,                              // save
                           "14|" + cut, "-1|" + cut, "-1|     " + cut.substr(5),  // counts
                           "-1|" + cut,                                           // progress
                       }));
}

// Calls the common way out directly, without a string table text. Exactly 127 characters stay
// whole, the 128th ("c") is dropped, and an empty text still gives an entry with its code.
TEST(SyncLogTest, WriteEntryCutsAnyText) {
  RecordingLog log;
  BuiltinStringTable strings;
  SyncLog syncLog(log, strings);
  syncLog.WriteEntry(std::string(127, 'a'), 20);
  syncLog.WriteEntry(std::string(127, 'b') + "c", 21);
  syncLog.WriteEntry("", 19);
  EXPECT_EQ(log.lines, (std::vector<std::string>{"20|" + std::string(127, 'a'),
                                                 "21|" + std::string(127, 'b'), "19|"}));
}

// The lines after the first that carry an argument are cut like the first.
TEST(SyncLogTest, ContinuationsWithArgumentsAreCutAt127Characters) {
  // With its slash the folder has 201 characters, so it overruns an entry whatever stands in front
  // of it.
  const std::string folder = "/" + std::string(200, 'f');
  const std::string what(200, 'w');
  RecordingLog log;
  BuiltinStringTable strings;
  SyncLog syncLog(log, strings);
  syncLog.LogUserFolderUnusable(folder, FolderProblem::kMissing);
  // Writes nothing by itself: the problem is kept until the next line names the same file as not
  // opened, and only then appears as a continuation. The two calls must stay in this order and use
  // the same path.
  syncLog.NoteDesktopFileProblem("/home/u/Stock.cdb", 7, what);
  syncLog.LogCannotOpenLocalDatabase("/home/u/Stock.cdb");
  syncLog.LogNoBackupForSlowSync(folder);
  // Each cut counts the indent and the fixed words. The folder's line keeps 4 spaces and 123
  // characters of the path; the line of the noted problem has 24 characters before the argument
  // and so keeps 103 of the 200; the backup line has 19 before the path and loses " to compare
  // with" entirely. The last line takes no argument and fits whole.
  EXPECT_EQ(log.lines,
            (std::vector<std::string>{
                "22|    The user folder does not exist:",
                "-1|" + ("    " + folder).substr(0, 127),
                "22|    Unable to open local database file /home/u/Stock.cdb",
                "-1|" + ("     Stock.cdb, line 7: " + what).substr(0, 127),
                "22|" + ("    No backup file " + folder + " to compare with").substr(0, 127),
                "-1|     HotSync once with Desktop overwrites Handheld or Handheld overwrites "
                "Desktop.",
            }));
}

// A noted problem follows the message that names its file as not opened,
// once; a message about another file drops it.
TEST(SyncLogTest, ANotedFileProblemFollowsTheMessageOfItsFile) {
  RecordingLog log;
  BuiltinStringTable strings;
  SyncLog syncLog(log, strings);
  syncLog.NoteDesktopFileProblem("/home/u/Stock.cdb", 12, "column 3 is not a number");
  syncLog.LogCannotOpenLocalDatabase("/home/u/Stock.cdb");
  // The same message again, now without a continuation: the first one used the note up.
  syncLog.LogCannotOpenLocalDatabase("/home/u/Stock.cdb");
  syncLog.NoteDesktopFileProblem("C:\\Users\\u\\New.cdi", 1, "the file ends inside its header");
  syncLog.LogCannotOpenCdiFile("C:\\Users\\u\\New.cdi");
  // The note on Old.cdb meets a message about Other.cdb first. It must not be printed under the
  // wrong file, and it must not wait either: when Old.cdb is named one line later, its message
  // stands alone.
  syncLog.NoteDesktopFileProblem("/home/u/Old.cdb", 5, "stale");
  syncLog.LogCannotOpenLocalDatabase("/home/u/Other.cdb");
  syncLog.LogCannotOpenLocalDatabase("/home/u/Old.cdb");
  EXPECT_EQ(log.lines, (std::vector<std::string>{
                           "22|    Unable to open local database file /home/u/Stock.cdb",
                           "-1|     Stock.cdb, line 12: column 3 is not a number",
                           "22|    Unable to open local database file /home/u/Stock.cdb",
                           "22|    Unable to open CDI database file C:\\Users\\u\\New.cdi",
                           "-1|     New.cdi, line 1: the file ends inside its header",
                           "22|    Unable to open local database file /home/u/Other.cdb",
                           "22|    Unable to open local database file /home/u/Old.cdb"}));
}

// The header step acts once per loaded module, whichever object and message
// come first, and writes nothing.
TEST(SyncLogTest, HeaderIsComposedOncePerLoadedModule) {
  // Tests that ran earlier in the same process have logged messages and so used up the one header.
  // Without this reset the result would depend on the order of the tests.
  ResetLogHeaderFlag();
  RecordingLog log;
  BuiltinStringTable strings;
  SyncLog first(log, strings);
  first.SetHeaderName("Stock Conduit");
  // Setting the name composes nothing yet; the header comes into being with the first message.
  EXPECT_EQ(first.HeaderText(), "");
  first.LogCannotOpenRemoteDatabase();
  EXPECT_EQ(first.HeaderText(), "Stock Conduit synchronization started");

  // A later name changes nothing, because the header step has already run; the text composed with
  // the first name stays.
  first.SetHeaderName("Renamed");
  first.LogCannotSortLocalDatabase();
  EXPECT_EQ(first.HeaderText(), "Stock Conduit synchronization started");

  SyncLog second(log, strings);  // a later synchronization in the same module
  second.SetHeaderName("MERO");
  second.LogSaveFailed();
  // Empty although this object has a name and has logged a message: the flag was set through the
  // first object, and the header text belongs to the object that composed it.
  EXPECT_EQ(second.HeaderText(), "");

  // Four entries from three messages, LogSaveFailed giving two of them. No header line is among
  // them, although one was composed.
  EXPECT_EQ(log.lines, (std::vector<std::string>{
                           "22|    Unable to open remote database file",
                           "22|    Unable to sort local database file",
                           "17|   - Could not save the Desktop file.",
                           "-1|     Your Desktop disk may be full.  Check the disk space and "
                           "HotSync again.",
                       }));

  ResetLogHeaderFlag();  // as a fresh load of the module
  SyncLog third(log, strings);
  third.SetHeaderName("MERO");
  // A record message, and one with a length of 0, sets off the header just as the plain messages
  // do. Its entries come after the comparison above and are not checked here.
  third.LogModifiedBothConflict(kRecord, 0);
  EXPECT_EQ(third.HeaderText(), "MERO synchronization started");
}

}  // namespace
}  // namespace mero
