/*
 * Pins the exact text of the statements and the two column counts, then checks the name and column
 * type rules against lists of good and bad values. The expected strings include the blanks and
 * commas, so a mere change of spacing in the builder fails here. Type 3 stands in throughout for a
 * field type outside the four the layout handles by name.
 */
#include "odbc/TableLayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/OdbcHeaders.h"

namespace mero {
namespace {

using Fields = std::vector<FieldDescriptor>;

TEST(TableLayoutTest, CreateStatementsFollowTheColumnLayout) {
  struct Case {
    const char* what;
    Fields fields;
    ColumnTypeNames types;
    std::string expected;
  };
  // Differs from the default number and binary names, so a case using it shows that the given
  // names reach the statement.
  const ColumnTypeNames driver{"float8", "text", "bytea"};
  const std::vector<Case> cases = {
      {"worked example",
       {{kFieldNumber, 0}, {kFieldString, 40}, {kFieldNumberArray, 2}, {kFieldByteArray, 3}},
       ColumnTypeNames{},
       "CREATE TABLE Orders (REC_ID integer, REC_STATUS smallint, FLD_1_N double,FLD_2_S text,"
       "FLD_3_NA_1 double,FLD_3_NA_2 double,FLD_4_BA binary)"},
      {"no fields", {}, driver, "CREATE TABLE Orders (REC_ID integer, REC_STATUS smallint)"},
      {"empty number array adds nothing",
       {{kFieldNumberArray, 0}, {kFieldNumber, 0}},
       driver,
       "CREATE TABLE Orders (REC_ID integer, REC_STATUS smallint, FLD_2_N float8)"},
      {"only an empty number array",
       {{kFieldNumberArray, 0}},
       driver,
       "CREATE TABLE Orders (REC_ID integer, REC_STATUS smallint)"},
      {"type 3 gets a text column",
       {{3, 7}, {kFieldByteArray, 0}},
       driver,
       "CREATE TABLE Orders (REC_ID integer, REC_STATUS smallint, FLD_1_S text,FLD_2_BA bytea)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CreateTableStatement("Orders", c.fields, c.types), c.expected);
  }
}

TEST(TableLayoutTest, ColumnCountsForCreatingAndForRows) {
  const Fields fields = {{kFieldNumber, 0},      {kFieldNumberArray, 3}, {3, 0},
                         {kFieldNumberArray, 0}, {kFieldString, 9},      {kFieldByteArray, 0}};
  // 1 for the number, 3 for the first array, 1 for type 3, 0 for the empty array, and 1 each for
  // the string and the byte array.
  EXPECT_EQ(FieldColumnCount(fields, true), 7u);
  // Type 3 drops out, since rows carry no value for it.
  EXPECT_EQ(FieldColumnCount(fields, false), 6u);
  EXPECT_EQ(InsertStatement("T", 2), "insert into T values(?,?)");
  EXPECT_EQ(InsertStatement("T", 4), "insert into T values(?,?,?,?)");
  EXPECT_EQ(InsertStatement("T", 2, 3), "insert into T values(?,?),(?,?),(?,?)");
}

TEST(TableLayoutTest, OnlyLettersDigitsAndUnderscoresNameATable) {
  for (const char* good : {"Orders", "a", "_x9", "ORDERS_2024"})
    EXPECT_TRUE(IsValidTableName(good));
  // Covers blanks, quotes, separators and bytes outside ASCII, each of which would end or alter an
  // unquoted name in a statement or fall outside the permitted set.
  for (const char* bad : {"", "My Orders", "a;b", "a-b", "x'", "\xE9t\xE9", "t\"", "a.b"}) {
    EXPECT_FALSE(IsValidTableName(bad)) << bad;
  }
}

TEST(TableLayoutTest, ConnectionStrings) {
  EXPECT_EQ(MakeConnectionString("Sales"), "DSN=Sales;UID=;PWD=");
  EXPECT_EQ(MakeConnectionString("DSN=Sales;UID=me;PWD=pw"), "DSN=Sales;UID=me;PWD=pw");
  // A string without a DSN part still counts as complete, and a second "=" inside a value changes
  // nothing.
  EXPECT_EQ(MakeConnectionString("Driver=x;Database=/tmp/a=b"), "Driver=x;Database=/tmp/a=b");
}

TEST(TableLayoutTest, AcceptedColumnTypes) {
  const std::vector<int> numbers = {SQL_DOUBLE, SQL_DECIMAL, SQL_NUMERIC, SQL_SMALLINT, SQL_INTEGER,
                                    SQL_REAL,   SQL_FLOAT,   SQL_TINYINT, SQL_BIGINT};
  const std::vector<int> texts = {SQL_CHAR, SQL_VARCHAR, SQL_LONGVARCHAR};
  const std::vector<int> binaries = {SQL_BINARY, SQL_VARBINARY, SQL_LONGVARBINARY};
  // Types that no field accepts, among them the wide character ones: a string field takes only the
  // narrow kinds.
  const std::vector<int> never = {SQL_BIT,      SQL_TYPE_DATE,    SQL_TYPE_TIMESTAMP, SQL_WCHAR,
                                  SQL_WVARCHAR, SQL_WLONGVARCHAR, SQL_GUID,           0};
  struct Group {
    std::uint16_t field;
    // A reference, so the lists above must outlive the groups.
    const std::vector<int>& accepted;
  };
  const std::vector<Group> groups = {{kFieldNumber, numbers},
                                     {kFieldNumberArray, numbers},
                                     {kFieldString, texts},
                                     {kFieldByteArray, binaries}};
  // Joining the lists tests each field type against the types of the other groups too, so a type
  // accepted by the wrong group is caught as well as one refused by its own.
  std::vector<int> all = numbers;
  all.insert(all.end(), texts.begin(), texts.end());
  all.insert(all.end(), binaries.begin(), binaries.end());
  all.insert(all.end(), never.begin(), never.end());
  for (const Group& group : groups) {
    for (int type : all) {
      const bool expected =
          std::find(group.accepted.begin(), group.accepted.end(), type) != group.accepted.end();
      EXPECT_EQ(ColumnTypeAccepted(group.field, type), expected)
          << "field " << group.field << ", SQL type " << type;
    }
  }
  // An unhandled field type refuses even the text types, although its column is created as text.
  for (int type : all) EXPECT_FALSE(ColumnTypeAccepted(3, type)) << type;
}

}  // namespace
}  // namespace mero
