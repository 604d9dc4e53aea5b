#include "odbc/TableGuard.h"

#include <algorithm>
#include <cctype>

namespace mero {

namespace {

bool NameHolds(const std::string& name, const std::string& part) {
  auto lower = [](unsigned char c) { return static_cast<char>(std::tolower(c)); };
  std::string text(name.size(), '\0');
  std::transform(name.begin(), name.end(), text.begin(), lower);
  std::string wanted(part.size(), '\0');
  std::transform(part.begin(), part.end(), wanted.begin(), lower);
  return text.find(wanted) != std::string::npos;
}

}  // namespace

TableGuard ChooseTableGuard(const std::string& dbmsName, bool offersSerializable) {
  if (NameHolds(dbmsName, "PostgreSQL")) return TableGuard::kLockTable;
  if (NameHolds(dbmsName, "MariaDB") || NameHolds(dbmsName, "MySQL")) {
    return TableGuard::kLockTables;
  }
  if (NameHolds(dbmsName, "SQLite")) return TableGuard::kBeginImmediate;
  return offersSerializable ? TableGuard::kSerializable : TableGuard::kTransaction;
}

std::string SessionWaitStatement(TableGuard guard, int waitMs) {
  const int ms = std::max(waitMs, 1);
  switch (guard) {
    case TableGuard::kLockTable:
      return "SET lock_timeout = " + std::to_string(ms);
    case TableGuard::kLockTables: {
      // Both bounds are whole seconds: the table lock's and the row locks'.
      const std::string seconds = std::to_string((ms + 999) / 1000);
      return "SET SESSION lock_wait_timeout = " + seconds +
             ", SESSION innodb_lock_wait_timeout = " + seconds;
    }
    default:
      return "";
  }
}

std::string ConnectionWaitAttribute(TableGuard guard, int waitMs) {
  if (guard != TableGuard::kBeginImmediate) return "";
  // The SQLite driver waits out a locked database itself, for as long as its
  // Timeout says; with none it would take its own default, with 0 forever.
  return "Timeout=" + std::to_string(std::max(waitMs, 1));
}

bool IsRetryableState(const std::string& sqlState) {
  // 40001: serialization failure (also a deadlock victim on MariaDB);
  // 40P01: a deadlock victim on PostgreSQL.
  return sqlState == "40001" || sqlState == "40P01";
}

GuardedRewrite::~GuardedRewrite() { End(false); }

bool GuardedRewrite::Exec(const std::string& sql, std::string* error, std::string* state) {
  OdbcStatement statement;
  if (statement.Open(m_connection, error) && statement.ExecDirect(sql, error)) return true;
  *state = statement.state();
  return false;
}

bool GuardedRewrite::Begin(std::string* error, std::string* state) {
  auto autocommitOff = [&] {
    m_autocommitOff = m_connection.SetAutocommit(false, error);
    if (!m_autocommitOff) *state = m_connection.state();
    return m_autocommitOff;
  };
  switch (m_guard) {
    case TableGuard::kLockTable:
      // The lock comes first in the transaction: the delete that follows then
      // sees every row a save committed before it.
      return autocommitOff() && Exec("LOCK TABLE " + m_table + " IN EXCLUSIVE MODE", error, state);
    case TableGuard::kLockTables:
      // With autocommit off, not START TRANSACTION, which would drop the lock.
      if (!autocommitOff()) return false;
      m_tablesLocked = Exec("LOCK TABLES " + m_table + " WRITE", error, state);
      return m_tablesLocked;
    case TableGuard::kBeginImmediate:
      m_sqlBegun = Exec("BEGIN IMMEDIATE", error, state);
      return m_sqlBegun;
    case TableGuard::kSerializable:
      if (m_connection.GetNumber(SQL_ATTR_TXN_ISOLATION, &m_isolation)) {
        if (!m_connection.SetNumber(SQL_ATTR_TXN_ISOLATION, SQL_TXN_SERIALIZABLE, error)) {
          *state = m_connection.state();
          return false;
        }
        m_isolationSet = true;
      }
      return autocommitOff();
    default:
      return autocommitOff();
  }
}

bool GuardedRewrite::Commit(std::string* error, std::string* state) {
  if (m_sqlBegun) {
    if (!Exec("COMMIT", error, state)) return false;
    m_sqlBegun = false;
    return true;
  }
  if (!m_connection.EndTransaction(true, error)) {
    *state = m_connection.state();
    return false;
  }
  End(true);
  return true;
}

void GuardedRewrite::End(bool committed) {
  std::string ignored;
  std::string ignoredState;
  // Rolled back before anything else: both the unlock and the return to
  // autocommit mode would commit what is still open.
  if (m_sqlBegun) Exec("ROLLBACK", &ignored, &ignoredState);
  if (m_autocommitOff && !committed) m_connection.EndTransaction(false, &ignored);
  if (m_tablesLocked) Exec("UNLOCK TABLES", &ignored, &ignoredState);
  if (m_autocommitOff) m_connection.SetAutocommit(true, &ignored);
  if (m_isolationSet) m_connection.SetNumber(SQL_ATTR_TXN_ISOLATION, m_isolation, &ignored);
  m_sqlBegun = m_autocommitOff = m_tablesLocked = m_isolationSet = false;
}

}  // namespace mero
