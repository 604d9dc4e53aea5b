// How a table rewrite keeps every other writer out of its table until it
// commits, so that two desktops saving into one table at once never leave
// both saves' rows in it. The mechanism depends on the database system; the
// waits for the table are bounded, and a wait that runs out is a failed save.
#pragma once

#include <string>

#include "odbc/OdbcHandles.h"

namespace mero {

enum class TableGuard {
  kLockTable,       // PostgreSQL: LOCK TABLE ... IN EXCLUSIVE MODE, first in the transaction
  kLockTables,      // MariaDB, MySQL: LOCK TABLES ... WRITE inside the transaction, UNLOCK after
  kBeginImmediate,  // SQLite: BEGIN IMMEDIATE takes the database's write lock first
  kSerializable,    // any other system offering it: serializable isolation, retried on a conflict
  kTransaction,     // a system with neither: one plain transaction
};

/// The mechanism for a system named `dbmsName` (SQL_DBMS_NAME) whose driver
/// does (`offersSerializable`) or does not offer serializable isolation.
TableGuard ChooseTableGuard(const std::string& dbmsName, bool offersSerializable);

/// How long a connection waits for a table another client holds, by default.
constexpr int kDefaultTableWaitMs = 60000;

/// The statement that bounds the session's waits for locks to `waitMs`, or
/// empty when the system takes its bound elsewhere (SQLite: the connection
/// string) or has no known one.
std::string SessionWaitStatement(TableGuard guard, int waitMs);

/// The connection-string attribute ("Timeout=<ms>") that bounds the waits of
/// a SQLite connection; empty for every other guard. It goes after the data
/// source's own text, so that a bound written there stays.
std::string ConnectionWaitAttribute(TableGuard guard, int waitMs);

/// True when a statement refused with `sqlState` may succeed when the whole
/// rewrite is tried again: a serialization failure or a deadlock victim.
bool IsRetryableState(const std::string& sqlState);

/// One guarded rewrite on a connection in autocommit mode: Begin starts the
/// transaction and takes the table; Commit ends it. Whatever was not committed
/// is rolled back when the object goes, the table released and the
/// connection put back in autocommit mode (and its isolation level back).
class GuardedRewrite {
 public:
  GuardedRewrite(OdbcConnection& connection, TableGuard guard, const std::string& table)
      : m_connection(connection), m_guard(guard), m_table(table) {}
  ~GuardedRewrite();
  GuardedRewrite(const GuardedRewrite&) = delete;
  GuardedRewrite& operator=(const GuardedRewrite&) = delete;

  /// False with `error` (and `state`, the SQLSTATE) when the transaction
  /// cannot be started or the table cannot be had within the session's wait.
  bool Begin(std::string* error, std::string* state);
  bool Commit(std::string* error, std::string* state);

 private:
  bool Exec(const std::string& sql, std::string* error, std::string* state);
  /// Rolls back what is open (unless `committed`), releases the table and
  /// restores the connection's modes.
  void End(bool committed);

  OdbcConnection& m_connection;
  TableGuard m_guard;
  std::string m_table;
  bool m_autocommitOff = false;  // the driver's transaction is open
  bool m_sqlBegun = false;       // a transaction begun by statement (SQLite)
  bool m_tablesLocked = false;   // LOCK TABLES held (MariaDB)
  bool m_isolationSet = false;
  SQLULEN m_isolation = 0;  // the level to put back
};

}  // namespace mero
