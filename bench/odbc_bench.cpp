// The mirror's table rewrite and load against a hand-written bulk insert (one
// prepared statement, one transaction), the statement-per-row autocommit
// form, and a plain SQLFetch loop over the same query. On SQLite with 65,535
// rows; on throwaway PostgreSQL and MariaDB servers (started here, on Unix
// sockets, as the tests start them) with 10,000 rows, when they are installed.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "database/DesktopDatabase.h"
#include "database/ValueBytes.h"
#include "log/SyncLog.h"
#include "odbc/OdbcMirror.h"
#include "platform/posix/BuiltinStringTable.h"

namespace mero {
namespace {

constexpr std::uint32_t kRecords = 65535;
constexpr std::uint32_t kServerRecords = 10000;
// Kept far below kRecords because StatementPerRow commits row by row. Its result is still
// comparable, since the benchmarks report items per second as well as time.
constexpr std::uint32_t kPerRowRecords = 2000;
const char* const kTable = "bench";

enum class Source { kSqlite, kPostgres, kMariaDb };

// Drops what SyncLog passes on, so that Mirrored can satisfy OpenMirroredDatabase without keeping
// a log.
class NullLog : public HotSyncLog {
 public:
  void AddEntry(const char*, std::int32_t) override {}
};

// Gives the command's exit code, or -1 when it did not exit normally, so 0 can only mean success.
// The redirection is appended to the text, so pass one simple command: in a list it would silence
// just the last one.
int Run(const std::string& command) {
  const int status = std::system((command + " >/dev/null 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A temp folder with the data sources; the servers are started when first
// asked for, and stopped and the folder removed at exit.
struct Folder {
  Folder() {
    char pattern[] = "/tmp/mero-odbc-bench-XXXXXX";
    // mkdtemp fills in the X's in place, which is why the pattern is a writable array. On failure
    // path stays empty, the setup script is not run and ok becomes false.
    if (mkdtemp(pattern) != nullptr) path = pattern;
    const std::string setup = Script("scripts/odbc-setup.sh") + " " + path + " --sqlite " + path +
                              "/bench.sqlite --postgres " + path + "/pg --mariadb " + path +
                              "/my/mysqld.sock";
    // 3: a driver is missing; the data sources it could write are there.
    const int status = path.empty() ? -1 : Run(setup);
    ok = status == 0 || status == 3;
    // These point the ODBC driver manager at the configuration in this folder, replacing values
    // already set. They must be in place before the first environment is opened; FillTable sees to
    // that by calling TheFolder before it makes a Mirrored.
    setenv("ODBCSYSINI", path.c_str(), 1);
    setenv("ODBCINI", (path + "/odbc.ini").c_str(), 1);
  }
  ~Folder() {
    // A key is present even when the start failed, so the stop script also runs after an
    // unsuccessful start. Servers are stopped before the folder is removed because their files
    // live in it.
    if (started.count(Source::kPostgres))
      Run(Script("tests/odbc/stop-postgres.sh") + " " + path + "/pg");
    if (started.count(Source::kMariaDb))
      Run(Script("tests/odbc/stop-mariadb.sh") + " " + path + "/my");
    // The error_code form does not throw on a file system error, which matters in a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  static std::string Script(const std::string& relative) {
    // Two steps up from this source file is the project root. If the compiler was given the
    // relative path bench/odbc_bench.cpp, the result is relative too, for example
    // scripts/odbc-setup.sh, and works only when run from the root.
    const std::filesystem::path root = std::filesystem::path(__FILE__).parent_path().parent_path();
    return (root / relative).string();
  }
  // True when `source` can be had.
  bool Ready(Source source) {
    if (!ok || source == Source::kSqlite) return ok;
    // A failed start is remembered as well. The library may call a benchmark function several
    // times while choosing its iteration count, and each call comes through here, so a server that
    // is not installed is tried just once.
    auto found = started.find(source);
    if (found != started.end()) return found->second;
    const bool postgres = source == Source::kPostgres;
    const std::string folder = path + (postgres ? "/pg" : "/my");
    std::filesystem::create_directories(folder);
    const std::string script =
        postgres ? "tests/odbc/start-postgres.sh" : "tests/odbc/start-mariadb.sh";
    return started[source] = Run(Script(script) + " " + folder) == 0;
  }
  std::string path;
  bool ok = false;
  std::map<Source, bool> started;
};

Folder& TheFolder() {
  static Folder folder;
  return folder;
}

// SQLite is given as a bare name, the others with the DSN= keyword. Connection passes either form
// through MakeConnectionString, while Mirrored stores it in m_dsn as it stands.
const char* Dsn(Source source) {
  return source == Source::kSqlite     ? "MeroSqlite"
         : source == Source::kPostgres ? "DSN=MeroPostgres"
                                       : "DSN=MeroMariaDB";
}

std::uint32_t RecordsOf(Source source) {
  return source == Source::kSqlite ? kRecords : kServerRecords;
}

// These four descriptors correspond to seven table columns: id, status, number, text, two numbers
// and bytes. The hand-written inserts and the column numbers in PlainFetch depend on that order,
// so change them together.
std::vector<FieldDescriptor> Fields() {
  return {{kFieldNumber, 0}, {kFieldString, 40}, {kFieldNumberArray, 2}, {kFieldByteArray, 3}};
}

// Packs the values in the order of Fields, with the text at its own length plus a NUL rather than
// padded to 40. For i = 7 that is 8 + 25 + 16 + 3 = 52 bytes, with id 8. The quotes and the
// apostrophe in the text are characters that SQL statement text has to treat specially.
DesktopRecord Record(std::uint32_t i) {
  DesktopRecord record;
  std::uint8_t number[kNumberBytes];
  auto add = [&](double value) {
    StoreDesktopNumber(value, number);
    record.m_data.insert(record.m_data.end(), number, number + kNumberBytes);
  };
  add(i * 0.5);
  const std::string text = "customer " + std::to_string(i) + ", \"Jo\" O'Brien";
  record.m_data.insert(record.m_data.end(), text.begin(), text.end());
  record.m_data.push_back(0);
  add(i);
  add(-1.0 * i);
  record.m_data.insert(record.m_data.end(), {0x0A, static_cast<std::uint8_t>(i), 0xFF});
  record.m_id = i + 1;
  record.m_size = static_cast<std::uint16_t>(record.m_data.size());
  return record;
}

struct Connection {
  explicit Connection(Source source) {
    std::string error;
    ok = environment.Open(&error) &&
         connection.Connect(environment, MakeConnectionString(Dsn(source)), &error);
  }
  // Opens a new statement for each call, so StatementPerRow pays for that on every row too.
  bool Exec(const std::string& sql) {
    OdbcStatement statement;
    std::string error;
    return statement.Open(connection, &error) && statement.ExecDirect(sql, &error);
  }
  // Declared before the connection so that it is destroyed after it; ODBC wants connections
  // released before their environment.
  OdbcEnvironment environment;
  OdbcConnection connection;
  bool ok = false;
};

// A mirrored database on the bench table of `source`, opened through the
// mirror (the table made when missing).
struct Mirrored {
  explicit Mirrored(Source source) {
    db.m_odbcMirrored = true;
    db.m_dsn = Dsn(source);
    // The 4 is the number of descriptors in fields and must follow any change to Fields. Opening
    // also reads the rows already in the table, which is what ConduitLoad measures.
    ok = OpenMirroredDatabase(db, kTable, 4, fields.data(), kSyncModeMerge, syncLog) == 0;
  }
  void Fill(std::uint32_t count) {
    static_cast<void>(db.Clear());  // cannot fail
    for (std::uint32_t i = 0; i < count; ++i) static_cast<void>(db.AddRecord(Record(i)));
    // Set by hand so that the database counts as changed even for a count of 0, when no record is
    // added.
    db.m_modified = true;
  }
  // The log and the string table come before syncLog because members are initialized in order of
  // declaration and syncLog is built from both.
  NullLog log;
  BuiltinStringTable strings;
  SyncLog syncLog{log, strings};
  const std::vector<FieldDescriptor> fields = Fields();
  DesktopDatabase db;
  bool ok = false;
};

// The bench table of `source` holding `count` rows, made through the mirror.
bool FillTable(Source source, std::uint32_t count) {
  // Comes first because it creates the folder, sets the ODBC variables and starts the server if
  // one is needed. A count of 0 leaves an empty table for the benchmarks that insert rows
  // themselves.
  if (!TheFolder().Ready(source)) return false;
  Mirrored mirrored(source);
  if (!mirrored.ok) return false;
  mirrored.Fill(count);
  return mirrored.db.SaveToTable() == kStatusOk;
}

void ConduitSave(benchmark::State& state, Source source) {
  if (!FillTable(source, 0)) return state.SkipWithError("no data source");
  Mirrored mirrored(source);
  // Filling happens once, outside the timed loop; each iteration then rewrites the table from the
  // same records in memory.
  mirrored.Fill(RecordsOf(source));
  for (auto _ : state) {
    if (mirrored.db.SaveToTable() != kStatusOk) return state.SkipWithError("save failed");
  }
  state.SetItemsProcessed(state.iterations() * RecordsOf(source));
}
BENCHMARK_CAPTURE(ConduitSave, SQLite, Source::kSqlite)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ConduitSave, PostgreSQL, Source::kPostgres)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ConduitSave, MariaDB, Source::kMariaDb)->Unit(benchmark::kMillisecond);

// What a careful programmer writes by hand: the values already in typed
// buffers, bound once, one prepared insert, one transaction.
void HandBulkInsert(benchmark::State& state, Source source) {
  if (!FillTable(source, 0)) return state.SkipWithError("no data source");
  Connection c(source);
  if (!c.ok) return state.SkipWithError("no connection");
  // ODBC reads bound buffers at each execution, not when they are bound, so these variables must
  // outlive the statement and the row loop only has to assign new values.
  SQLINTEGER id = 0;
  SQLSMALLINT status = 0;
  double n1 = 0, n2 = 0, n3 = 0;
  char text[64];
  unsigned char bytes[3];
  SQLLEN textLength = 0, bytesLength = 3;
  const std::uint32_t records = RecordsOf(source);
  for (auto _ : state) {
    std::string error;
    c.connection.SetAutocommit(false, &error);
    OdbcStatement statement;
    statement.Open(c.connection, &error);
    // Deleting is timed, as part of replacing the table's contents. Without it the rows would pile
    // up from one iteration to the next.
    statement.ExecDirect(std::string("delete from ") + kTable, &error);
    statement.Prepare(std::string("insert into ") + kTable + " values(?,?,?,?,?,?,?)", &error);
    SQLHSTMT h = statement.get();
    SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &id, 0, nullptr);
    SQLBindParameter(h, 2, SQL_PARAM_INPUT, SQL_C_SSHORT, SQL_SMALLINT, 5, 0, &status, 0, nullptr);
    SQLBindParameter(h, 3, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, &n1, 0, nullptr);
    SQLBindParameter(h, 4, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, 63, 0, text, 64,
                     &textLength);
    SQLBindParameter(h, 5, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, &n2, 0, nullptr);
    SQLBindParameter(h, 6, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, &n3, 0, nullptr);
    SQLBindParameter(h, 7, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY, 3, 0, bytes, 3,
                     &bytesLength);
    for (std::uint32_t i = 0; i < records; ++i) {
      // The same values as Record(i), so both ways of saving store equal rows: i = 7 gives id 8,
      // numbers 3.5, 7 and -7, and bytes 0A 07 FF.
      id = static_cast<SQLINTEGER>(i + 1);
      n1 = i * 0.5;
      n2 = i;
      n3 = -1.0 * i;
      // snprintf returns the length without the NUL, which is the length ODBC expects here. The
      // longest text, for i = 65534, has 28 characters and fits the buffer.
      textLength = std::snprintf(text, sizeof text, "customer %u, \"Jo\" O'Brien", i);
      bytes[0] = 0x0A;
      bytes[1] = static_cast<unsigned char>(i);
      bytes[2] = 0xFF;
      if (!statement.Execute(&error)) return state.SkipWithError(error.c_str());
    }
    // Ending the transaction is inside the timed loop, so its cost counts. Autocommit is then
    // restored, and each iteration begins from the same state.
    c.connection.EndTransaction(true, &error);
    c.connection.SetAutocommit(true, &error);
  }
  state.SetItemsProcessed(state.iterations() * records);
}
BENCHMARK_CAPTURE(HandBulkInsert, SQLite, Source::kSqlite)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(HandBulkInsert, PostgreSQL, Source::kPostgres)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(HandBulkInsert, MariaDB, Source::kMariaDb)->Unit(benchmark::kMillisecond);

// The old form: every row its own statement text, each committed alone.
void StatementPerRow(benchmark::State& state) {
  if (!FillTable(Source::kSqlite, 0)) return state.SkipWithError("no SQLite data source");
  Connection c(Source::kSqlite);
  if (!c.ok) return state.SkipWithError("no connection");
  for (auto _ : state) {
    c.Exec(std::string("delete from ") + kTable);
    for (std::uint32_t i = 0; i < kPerRowRecords; ++i) {
      char sql[200];
      // The apostrophe is doubled for SQL, and the middle byte is the low byte of i in hex: i =
      // 300 gives X'0A2CFF'. The longest statement is about 90 characters, well within the buffer.
      std::snprintf(sql, sizeof sql,
                    "insert into %s  values(%u,0,%.16g,'customer %u, \"Jo\" O''Brien',%.16g,%.16g,"
                    "X'0A%02XFF')",
                    kTable, i + 1, i * 0.5, i, static_cast<double>(i), -1.0 * i, i & 0xFF);
      if (!c.Exec(sql)) return state.SkipWithError("insert failed");
    }
  }
  state.SetItemsProcessed(state.iterations() * kPerRowRecords);
}
BENCHMARK(StatementPerRow)->Unit(benchmark::kMillisecond);

void ConduitLoad(benchmark::State& state) {
  if (!FillTable(Source::kSqlite, kRecords)) return state.SkipWithError("no SQLite data source");
  for (auto _ : state) {
    // Connecting, reading the rows and destroying the database are all timed. The record count is
    // checked so that a partial load is not reported as a result.
    Mirrored mirrored(Source::kSqlite);
    if (!mirrored.ok || mirrored.db.RecordCount() != kRecords) {
      return state.SkipWithError("load failed");
    }
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(ConduitLoad)->Unit(benchmark::kMillisecond);

// The floor for loading: connect, run the query, fetch every value once.
void PlainFetch(benchmark::State& state) {
  if (!FillTable(Source::kSqlite, kRecords)) return state.SkipWithError("no SQLite data source");
  for (auto _ : state) {
    // Connects anew in each iteration because ConduitLoad does so too.
    Connection c(Source::kSqlite);
    OdbcStatement statement;
    std::string error;
    statement.Open(c.connection, &error);
    statement.ExecDirect(std::string("select * from ") + kTable, &error);
    std::uint32_t rows = 0;
    while (statement.Fetch(&error)) {
      SQLINTEGER id;
      SQLSMALLINT status;
      double n;
      char text[64];
      unsigned char bytes[3];
      SQLLEN length;
      // Columns are read in ascending order, which many ODBC drivers require of SQLGetData. The
      // values are overwritten row by row, as only the cost of fetching them matters.
      SQLGetData(statement.get(), 1, SQL_C_SLONG, &id, 0, &length);
      SQLGetData(statement.get(), 2, SQL_C_SSHORT, &status, 0, &length);
      SQLGetData(statement.get(), 3, SQL_C_DOUBLE, &n, 0, &length);
      SQLGetData(statement.get(), 4, SQL_C_CHAR, text, sizeof text, &length);
      SQLGetData(statement.get(), 5, SQL_C_DOUBLE, &n, 0, &length);
      SQLGetData(statement.get(), 6, SQL_C_DOUBLE, &n, 0, &length);
      SQLGetData(statement.get(), 7, SQL_C_BINARY, bytes, 3, &length);
      ++rows;
    }
    // The loop ends whenever Fetch returns false, so the row count is what shows that the whole
    // table was read.
    if (rows != kRecords) return state.SkipWithError("fetch failed");
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(PlainFetch)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mero

BENCHMARK_MAIN();
