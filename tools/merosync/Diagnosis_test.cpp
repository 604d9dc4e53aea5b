// The line and the fault of a damaged desktop file, found as the conduit's
// reader reads it: a file the reader refuses has a fault named, one it
// loads has none.
#include "merosync/Diagnosis.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cdb/DesktopFile.h"
#include "image/testing/ImageTesting.h"
#include "platform/posix/PosixFileSystem.h"
#include "support/SampleDatabase.h"

namespace merosync {
namespace {

using mero::image::testing::TempFolder;
using mero::image::testing::WriteBytes;

// Each case changes at most one line of a good file and states the exact fault text expected. The
// same file is then loaded by the real reader, so the two cannot drift apart on which of these
// files are acceptable.
TEST(FindDesktopFileFaultTest, NamesTheLineTheReaderStopsAt) {
  const std::vector<std::string> head = {"#CDBID: MERO",
                                         "#MAJREV: 2",
                                         "#MINREV: 0",
                                         "#FLDCNT: 2",
                                         "#RECCNT: 2",
                                         "#SYNCMODE: MERGE",
                                         "#FLDNUM:1 TYPE:S SIZE:0",
                                         "#FLDNUM:2 TYPE:N SIZE:0"};
  const std::vector<std::string> records = {"0x00001001,0x0000,\"a\",1",
                                            "0x00001002,0x0000,\"b\",2"};
  const auto with = [&](std::size_t line, const std::string& text) {
    std::vector<std::string> all = head;
    all.insert(all.end(), records.begin(), records.end());
    if (text.empty()) {
      all.erase(all.begin() + static_cast<long>(line) - 1);
    } else {
      all[line - 1] = text;
    }
    return mero::testing::CdbText(all);
  };
  const std::vector<mero::FieldDescriptor> layout = {{mero::kFieldString, 0},
                                                     {mero::kFieldNumber, 0}};
  const std::vector<mero::FieldDescriptor> otherLayout = {{mero::kFieldString, 0},
                                                          {mero::kFieldString, 0}};
  const struct {
    const char* what;
    std::string text;
    const std::vector<mero::FieldDescriptor>* expected;
    std::string fault;
  } cases[] = {
      {"whole", with(1, "#CDBID: MERO"), &layout, ""},
      {"no #MINREV", with(3, ""), &layout,
       "line 3: not the header a .cdb file starts with (#CDBID, #MAJREV, #MINREV, #FLDCNT and "
       "#RECCNT, each with its value, then any #SYNCMODE and #DSN)"},
      {"revision", with(2, "#MAJREV: 3"), &layout,
       "line 2: #MAJREV 3 and #MINREV 0: this conduit reads revisions 1.0 and 2.0"},
      {"field number", with(8, "#FLDNUM:3 TYPE:N SIZE:0"), &layout,
       "line 8: should be the field line \"#FLDNUM:2 TYPE:N|S|NA|BA SIZE:n\""},
      {"field type", with(8, "#FLDNUM:2 TYPE:N SIZE:0"), &otherLayout,
       "line 8: field 2 is N SIZE:0 here, but the handheld database has S SIZE:0"},
      {"field count", with(4, "#FLDCNT: 3"), &layout,
       "line 4: #FLDCNT is 3, but the handheld database has 2 fields"},
      {"record", with(10, "0x00001002,zz"), &layout,
       "line 10: not a record line of these fields: an ID and a status in hexadecimal, then one "
       "value per field, texts in double quotes"},
      {"fewer records", with(5, "#RECCNT: 3"), &layout,
       "line 10: the file ends after 2 record lines, but #RECCNT says 3"},
      {"more records", with(5, "#RECCNT: 1"), &layout,
       "line 10: is one record more than #RECCNT says (1)"},
      {"any layout", with(8, "#FLDNUM:2 TYPE:N SIZE:0"), nullptr, ""},
  };
  TempFolder folder;
  mero::PosixFileSystem files;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = folder / "Orders.cdb";
    WriteBytes(path, std::vector<std::uint8_t>(c.text.begin(), c.text.end()));
    EXPECT_EQ(FindDesktopFileFault(files, path, c.expected), c.fault);
    mero::DesktopDatabase db;
    // Without a layout the reader gets a count of 0 and no fields, the counterpart of the null
    // pointer given to the scan.
    const mero::Status loaded = mero::LoadDesktopFileWith(
        files, path, db, c.expected ? static_cast<std::uint16_t>(c.expected->size()) : 0,
        c.expected ? c.expected->data() : nullptr);
    // Only acceptance is compared, not which status the reader gives; the status is printed if the
    // two disagree.
    EXPECT_EQ(loaded == mero::kStatusOk, c.fault.empty()) << loaded;
  }
  // The words after the colon are the system's own error text, not the "no such file" that the
  // scan passes along as its fallback.
  EXPECT_EQ(FindDesktopFileFault(files, folder / "Missing.cdb", &layout),
            "cannot be opened: No such file or directory");
}

}  // namespace
}  // namespace merosync
