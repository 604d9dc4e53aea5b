// The table side of a database mirrored into an ODBC data source. It owns the
// connection for the life of the database (the database owns it as its
// m_mirror) and the record set while the table is being read.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "database/DesktopDatabase.h"
#include "log/SyncLog.h"
#include "odbc/OdbcHandles.h"
#include "odbc/TableGuard.h"
#include "odbc/TableLayout.h"

namespace mero {

/// Operation texts of the ODBC failures written to the log; each is followed
/// directly by the driver's message.
constexpr const char* kOdbcCreateTableFailed = "ODBC Create table failed:";
constexpr const char* kOdbcDeleteRowsFailed = "ODBC Delete rows failed:";
constexpr const char* kOdbcInsertRowFailed = "ODBC Insert row failed:";
/// "ODBC Open table named <table>:".
std::string OdbcOpenTableText(const std::string& table);
/// "ODBC Lock table named <table>:": the rewrite could not have its table.
std::string OdbcLockTableText(const std::string& table);
/// "   - Could not save the table <table>.": closes every failed save.
std::string OdbcTableNotSavedText(const std::string& table);

/// How a mirror meets other clients of its table.
struct MirrorOptions {
  /// The longest wait for a table another client holds (loading, saving).
  int tableWaitMs = kDefaultTableWaitMs;
  /// The rewrite's guard; chosen from the database system's name when empty.
  std::optional<TableGuard> guard;
};

class OdbcMirror : public TableMirror {
 public:
  /// Failures are written to `log`, which must outlive the mirror.
  explicit OdbcMirror(SyncLog& log, const MirrorOptions& options = MirrorOptions())
      : m_log(log), m_options(options) {}
  ~OdbcMirror() override;

  /// Connects to the data source `db.m_dsn` names, sets `db.m_dbmsName`,
  /// bounds the session's waits for locks and opens "select * from
  /// <db.m_sourceName>". 0 when connected: the table is then open for
  /// LoadRecords, or missing (TableMissing(), not reported). 4101 when the
  /// table name holds anything but letters, digits and underscores (nothing
  /// is sent, nothing logged), or after logging the open-table text when the
  /// connection or the record set cannot be made.
  Status Open(DesktopDatabase& db);
  bool TableMissing() const { return m_tableMissing; }
  TableGuard guard() const { return m_guard; }

  /// Reads every row of the open table into `db`, whose Fields() hold
  /// the expected layout. 0 and the record set closed; -4 when
  /// the columns do not fit the layout (nothing read); -3 when a row's values
  /// pass kMaxRecordValues bytes or a text holds a NUL; 4101 after logging
  /// the open-table text when the data source fails while rows are read.
  Status LoadRecords(DesktopDatabase& db) override;

  /// Rewrites the table from `db`'s records in one guarded transaction when
  /// `db` is modified (nothing is sent otherwise): no other writer's rows mix
  /// with them, and readers see the old rows or the new ones. A conflict the
  /// system resolves by refusing one side is tried again within the table
  /// wait. 0; -5, with the table keeping its rows, when the table cannot be
  /// had (logged with the lock-table text), the delete or an insert fails
  /// (the delete-rows or insert-row text), or the list holds fewer than
  /// RecordCount() records; every failure ends with the table-not-saved line.
  Status SaveRecords(DesktopDatabase& db) override;

  /// Creates the table for `db`'s layout, with the column types the driver
  /// names. When the data source refuses because another client has just
  /// made the table, that table is opened instead (TableMissing() turns
  /// false). Any other refusal is logged with the create-table text; the
  /// database stays open and empty. The result is always 0.
  Status CreateTable(DesktopDatabase& db) override;

  /// Writes "MERO " + `operation` + `message` as one log entry (activity 22).
  void ReportOdbcError(const std::string& operation, const std::string& message);

  /// The connection, for whoever needs to look at the data source directly.
  const OdbcConnection& connection() const { return m_connection; }

 private:
  /// Chooses the guard and bounds the waits; false with `error` when the
  /// connection made again for that fails.
  bool BoundWaits(const std::string& connectionString, const std::string& dbmsName,
                  std::string* error);
  bool OpenQuery(const DesktopDatabase& db, std::string* error);
  bool CheckTableColumns(const DesktopDatabase& db, SQLSMALLINT columns);
  Status ReadTableRows(DesktopDatabase& db);
  /// One attempt at the rewrite. On a failure `operation` names what failed
  /// and `error` holds the driver's message (empty for a missing record).
  Status RewriteOnce(DesktopDatabase& db, std::string* operation, std::string* error,
                     std::string* state);
  Status WriteRows(DesktopDatabase& db, std::string* operation, std::string* error,
                   std::string* state);
  void ReportSaveFailed(const DesktopDatabase& db, const std::string& operation,
                        const std::string& error);
  ColumnTypeNames DriverTypeNames();
  bool IsOrdbms(const DesktopDatabase& db) const;

  SyncLog& m_log;
  MirrorOptions m_options;
  TableGuard m_guard = TableGuard::kTransaction;
  // Declared in the order of their making, so that the record set goes
  // before the connection and the connection before the environment.
  OdbcEnvironment m_environment;
  OdbcConnection m_connection;
  std::unique_ptr<OdbcStatement> m_recordSet;
  std::string m_openText;
  bool m_tableMissing = false;
};

/// The mirrored opening of a database's desktop side. REQUIRES: `db` new,
/// with m_odbcMirrored set and m_dsn naming the data source. Sets
/// m_sourceName to `tableName`, attaches an OdbcMirror as `db.m_mirror`,
/// connects, then loads the table's rows, or, when the table is missing,
/// makes the database empty (fields as given, modified) and creates the
/// table (reading it instead when another client made it meanwhile); sets
/// m_syncMode to `handheldSyncMode`. `fields` may be null when `fieldCount`
/// is 0. 0, or 4101 when the table cannot be opened or loaded (the caller
/// destroys `db`).
Status OpenMirroredDatabase(DesktopDatabase& db, const std::string& tableName,
                            std::uint16_t fieldCount, const FieldDescriptor* fields,
                            std::uint32_t handheldSyncMode, SyncLog& log,
                            const MirrorOptions& options = MirrorOptions());

}  // namespace mero
