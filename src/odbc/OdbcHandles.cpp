/*
 * Wraps ODBC environment, connection and statement handles so that each failure comes back as
 * false plus one line of text. An environment is opened first, a connection is made from it, and
 * statements are opened on that connection; each level allocates its handle from the one above.
 * Failures go through OdbcErrorText, which reads the driver's diagnostics from a handle, and most
 * connection and statement calls also keep the SQLSTATE in m_state. Handles are freed by
 * destructors, and a live connection is rolled back and disconnected first.
 */
#include "odbc/OdbcHandles.h"

#include <cstdio>

namespace mero {

namespace {

// Diagnostic messages may end with a line break; a log entry is one line.
void AppendOneLine(const SQLCHAR* text, std::string* out) {
  std::string message(reinterpret_cast<const char*>(text));
  for (char& c : message) {
    // Each character is replaced one for one, so "lost\r\n" becomes "lost" and two spaces, and the
    // loop below trims those.
    if (c == '\r' || c == '\n' || c == '\t') c = ' ';
  }
  while (!message.empty() && message.back() == ' ') message.pop_back();
  if (message.empty()) return;
  if (!out->empty()) out->push_back(' ');
  *out += message;
}

}  // namespace

// Joins the text of every diagnostic record on the handle, separated by spaces. `state` may be
// null; otherwise it gets the SQLSTATE of the first record, or is left empty when there is none.
std::string OdbcErrorText(SQLSMALLINT handleType, SQLHANDLE handle, SQLRETURN rc, const char* call,
                          std::string* state) {
  std::string text;
  if (state != nullptr) state->clear();
  if (handle != SQL_NULL_HANDLE) {
    SQLCHAR recordState[6];
    SQLCHAR message[SQL_MAX_MESSAGE_LENGTH + 1];
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    // Diagnostic records are numbered from 1; the call stops succeeding once the number is past
    // the last one.
    for (SQLSMALLINT record = 1;; ++record) {
      message[0] = '\0';
      recordState[0] = '\0';
      const SQLRETURN got = SQLGetDiagRec(handleType, handle, record, recordState, &native, message,
                                          static_cast<SQLSMALLINT>(sizeof message), &length);
      if (!OdbcSucceeded(got)) break;
      if (record == 1 && state != nullptr) {
        recordState[5] = '\0';
        *state = reinterpret_cast<const char*>(recordState);
      }
      AppendOneLine(message, &text);
    }
  }
  // With a null handle or no message text, the line names the call instead, such as "SQLExecute
  // failed (return code -1)".
  if (text.empty()) {
    char fallback[80];
    std::snprintf(fallback, sizeof fallback, "%s failed (return code %d)", call,
                  static_cast<int>(rc));
    text = fallback;
  }
  return text;
}

OdbcHandle::~OdbcHandle() {
  if (m_handle != SQL_NULL_HANDLE) SQLFreeHandle(m_type, m_handle);
}

SQLRETURN OdbcHandle::Allocate(SQLHANDLE parent) {
  return SQLAllocHandle(m_type, parent, &m_handle);
}

std::string OdbcHandle::ErrorText(SQLRETURN rc, const char* call, std::string* state) const {
  return OdbcErrorText(m_type, m_handle, rc, call, state);
}

bool OdbcEnvironment::Open(std::string* error) {
  SQLRETURN rc = m_handle.Allocate(SQL_NULL_HANDLE);
  if (!OdbcSucceeded(rc)) {
    *error = OdbcErrorText(SQL_HANDLE_ENV, SQL_NULL_HANDLE, rc, "SQLAllocHandle");
    return false;
  }
  // The version must be declared before a connection handle can be allocated from this
  // environment. The number itself travels in the pointer argument, not its address.
  rc = SQLSetEnvAttr(m_handle.get(), SQL_ATTR_ODBC_VERSION,
                     reinterpret_cast<SQLPOINTER>(static_cast<SQLLEN>(SQL_OV_ODBC3)), 0);
  if (!OdbcSucceeded(rc)) {
    *error = m_handle.ErrorText(rc, "SQLSetEnvAttr");
    return false;
  }
  return true;
}

// The body runs before the member handle is destroyed, so the disconnect comes before the handle
// is freed, as ODBC requires.
OdbcConnection::~OdbcConnection() {
  if (!m_connected) return;
  // A transaction left open by a failure must not be committed by the
  // disconnect, nor keep it from happening.
  SQLEndTran(SQL_HANDLE_DBC, m_handle.get(), SQL_ROLLBACK);
  SQLDisconnect(m_handle.get());
}

bool OdbcConnection::Connect(const OdbcEnvironment& environment,
                             const std::string& connectionString, std::string* error) {
  SQLRETURN rc = m_handle.Allocate(environment.get());
  // A failed allocation leaves no connection handle to ask, so the diagnostics are read from the
  // parent environment.
  if (!OdbcSucceeded(rc)) {
    *error = OdbcErrorText(SQL_HANDLE_ENV, environment.get(), rc, "SQLAllocHandle");
    return false;
  }
  return DriverConnect(connectionString, error);
}

// Uses the handle that Connect allocated, so Connect must have got that far before.
bool OdbcConnection::Reconnect(const std::string& connectionString, std::string* error) {
  if (m_connected) SQLDisconnect(m_handle.get());
  // Cleared before the new attempt: if that fails, the destructor must not roll back or disconnect
  // a connection that is gone.
  m_connected = false;
  return DriverConnect(connectionString, error);
}

bool OdbcConnection::DriverConnect(const std::string& connectionString, std::string* error) {
  SQLCHAR completed[1024];
  SQLSMALLINT completedLength = 0;
  std::string text = connectionString;
  // NOPROMPT makes the driver fail rather than show a dialog when the string lacks something. The
  // completed string it returns is not used.
  const SQLRETURN rc = SQLDriverConnect(
      m_handle.get(), nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.c_str())),
      static_cast<SQLSMALLINT>(text.size()), completed, static_cast<SQLSMALLINT>(sizeof completed),
      &completedLength, SQL_DRIVER_NOPROMPT);
  if (!OdbcSucceeded(rc)) {
    *error = m_handle.ErrorText(rc, "SQLDriverConnect", &m_state);
    return false;
  }
  m_connected = true;
  return true;
}

// `capacity` is in bytes and includes the terminating null. On failure `text` is left as it was.
bool OdbcConnection::InfoText(SQLUSMALLINT infoType, SQLSMALLINT capacity,
                              std::string* text) const {
  std::string buffer(static_cast<std::size_t>(capacity), '\0');
  SQLSMALLINT length = 0;
  const SQLRETURN rc = SQLGetInfo(m_handle.get(), infoType, &buffer[0], capacity, &length);
  if (!OdbcSucceeded(rc)) return false;
  // Cuts the buffer at the first null: with a capacity of 32, a ten-character value gives a string
  // of length 10, not 32.
  buffer.resize(buffer.find('\0') == std::string::npos ? buffer.size() : buffer.find('\0'));
  *text = buffer;
  return true;
}

// A failed query gives 0, which a caller cannot tell from a mask with no bits set.
SQLUINTEGER OdbcConnection::InfoMask(SQLUSMALLINT infoType) const {
  SQLUINTEGER mask = 0;
  SQLSMALLINT length = 0;
  const SQLRETURN rc = SQLGetInfo(m_handle.get(), infoType, &mask, sizeof mask, &length);
  return OdbcSucceeded(rc) ? mask : 0;
}

bool OdbcConnection::SetAutocommit(bool on, std::string* error) {
  return SetNumber(SQL_ATTR_AUTOCOMMIT, on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF, error);
}

bool OdbcConnection::SetNumber(SQLINTEGER attribute, SQLULEN value, std::string* error) {
  const SQLRETURN rc = SQLSetConnectAttr(m_handle.get(), attribute,
                                         reinterpret_cast<SQLPOINTER>(value), SQL_IS_UINTEGER);
  if (OdbcSucceeded(rc)) return true;
  *error = m_handle.ErrorText(rc, "SQLSetConnectAttr", &m_state);
  return false;
}

bool OdbcConnection::GetNumber(SQLINTEGER attribute, SQLULEN* value) const {
  SQLUINTEGER number = 0;
  SQLINTEGER length = 0;
  const SQLRETURN rc =
      SQLGetConnectAttr(m_handle.get(), attribute, &number, SQL_IS_UINTEGER, &length);
  if (!OdbcSucceeded(rc)) return false;
  *value = number;
  return true;
}

bool OdbcConnection::EndTransaction(bool commit, std::string* error) {
  const SQLRETURN rc =
      SQLEndTran(SQL_HANDLE_DBC, m_handle.get(), commit ? SQL_COMMIT : SQL_ROLLBACK);
  if (OdbcSucceeded(rc)) return true;
  *error = m_handle.ErrorText(rc, "SQLEndTran", &m_state);
  return false;
}

bool OdbcStatement::Open(const OdbcConnection& connection, std::string* error) {
  const SQLRETURN rc = m_handle.Allocate(connection.get());
  if (OdbcSucceeded(rc)) return true;
  *error = OdbcErrorText(SQL_HANDLE_DBC, connection.get(), rc, "SQLAllocHandle");
  return false;
}

// Returns false in every case, so a caller can record the error and return in one statement.
bool OdbcStatement::Failed(SQLRETURN rc, const char* call, std::string* error) {
  *error = m_handle.ErrorText(rc, call, &m_state);
  return false;
}

bool OdbcStatement::ExecDirect(const std::string& sql, std::string* error) {
  std::string text = sql;
  const SQLRETURN rc = SQLExecDirect(m_handle.get(), reinterpret_cast<SQLCHAR*>(&text[0]),
                                     static_cast<SQLINTEGER>(text.size()));
  // A statement that touches no row (a delete of an empty table) is a success.
  if (OdbcSucceeded(rc) || rc == SQL_NO_DATA) return true;
  return Failed(rc, "SQLExecDirect", error);
}

bool OdbcStatement::Prepare(const std::string& sql, std::string* error) {
  std::string text = sql;
  const SQLRETURN rc = SQLPrepare(m_handle.get(), reinterpret_cast<SQLCHAR*>(&text[0]),
                                  static_cast<SQLINTEGER>(text.size()));
  if (OdbcSucceeded(rc)) return true;
  return Failed(rc, "SQLPrepare", error);
}

// As in ExecDirect, SQL_NO_DATA counts as success: a prepared update or delete may match no row.
bool OdbcStatement::Execute(std::string* error) {
  const SQLRETURN rc = SQLExecute(m_handle.get());
  if (OdbcSucceeded(rc) || rc == SQL_NO_DATA) return true;
  return Failed(rc, "SQLExecute", error);
}

// False means either the end of the rows or a failure. Only a failure writes `error`, so a caller
// that must tell them apart should pass an empty string and look at it afterwards.
bool OdbcStatement::Fetch(std::string* error) {
  const SQLRETURN rc = SQLFetch(m_handle.get());
  if (OdbcSucceeded(rc)) return true;
  if (rc != SQL_NO_DATA) Failed(rc, "SQLFetch", error);
  return false;
}

// Discards pending rows but keeps the prepared statement and its bindings, so Execute can run
// again. It is harmless when no cursor is open.
void OdbcStatement::CloseCursor() { SQLFreeStmt(m_handle.get(), SQL_CLOSE); }

}  // namespace mero
