// Owners of the ODBC handles the mirror uses, and the one place that turns a
// failed call into the text the log shows. Nothing here throws: every call
// that can fail returns false and leaves the driver's message in `error`.
#pragma once

#include <string>

#include "platform/OdbcHeaders.h"

namespace mero {

inline bool OdbcSucceeded(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

/// The message texts of the diagnostic records that `handle` holds after a
/// call returned `rc`, joined by one blank, without line breaks. When there is
/// no record, a text naming `call` and `rc`. `state`, when given, receives the
/// first record's SQLSTATE (empty without one).
std::string OdbcErrorText(SQLSMALLINT handleType, SQLHANDLE handle, SQLRETURN rc, const char* call,
                          std::string* state = nullptr);

/// One allocated handle, freed when the owner goes.
class OdbcHandle {
 public:
  explicit OdbcHandle(SQLSMALLINT type) : m_type(type) {}
  ~OdbcHandle();
  OdbcHandle(const OdbcHandle&) = delete;
  OdbcHandle& operator=(const OdbcHandle&) = delete;

  /// Allocates the handle under `parent` (SQL_NULL_HANDLE for an environment).
  SQLRETURN Allocate(SQLHANDLE parent);
  SQLHANDLE get() const { return m_handle; }
  SQLSMALLINT type() const { return m_type; }
  /// The error text of `rc` returned by `call` on this handle.
  std::string ErrorText(SQLRETURN rc, const char* call, std::string* state = nullptr) const;

 private:
  SQLSMALLINT m_type;
  SQLHANDLE m_handle = SQL_NULL_HANDLE;
};

/// An ODBC environment asking for ODBC 3 behaviour.
class OdbcEnvironment {
 public:
  OdbcEnvironment() : m_handle(SQL_HANDLE_ENV) {}
  bool Open(std::string* error);
  SQLHENV get() const { return m_handle.get(); }

 private:
  OdbcHandle m_handle;
};

/// A connection; disconnected (with any open transaction rolled back) when it
/// goes.
class OdbcConnection {
 public:
  OdbcConnection() : m_handle(SQL_HANDLE_DBC) {}
  ~OdbcConnection();
  OdbcConnection(const OdbcConnection&) = delete;
  OdbcConnection& operator=(const OdbcConnection&) = delete;

  /// Connects with the complete `connectionString`, never prompting.
  bool Connect(const OdbcEnvironment& environment, const std::string& connectionString,
               std::string* error);
  /// Disconnects and connects again with another `connectionString`.
  bool Reconnect(const std::string& connectionString, std::string* error);
  /// The text SQLGetInfo gives for `infoType` into a `capacity`-byte buffer;
  /// false when the call fails.
  bool InfoText(SQLUSMALLINT infoType, SQLSMALLINT capacity, std::string* text) const;
  /// The 32-bit mask SQLGetInfo gives for `infoType`; 0 when the call fails.
  SQLUINTEGER InfoMask(SQLUSMALLINT infoType) const;
  bool SetAutocommit(bool on, std::string* error);
  /// Sets or reads a connection attribute that holds a number.
  bool SetNumber(SQLINTEGER attribute, SQLULEN value, std::string* error);
  bool GetNumber(SQLINTEGER attribute, SQLULEN* value) const;
  /// Commits (`commit` true) or rolls back the open transaction.
  bool EndTransaction(bool commit, std::string* error);
  /// The SQLSTATE of the last failed call on this connection.
  const std::string& state() const { return m_state; }
  SQLHDBC get() const { return m_handle.get(); }

 private:
  bool DriverConnect(const std::string& connectionString, std::string* error);

  OdbcHandle m_handle;
  bool m_connected = false;
  std::string m_state;
};

/// A statement on a connection.
class OdbcStatement {
 public:
  OdbcStatement() : m_handle(SQL_HANDLE_STMT) {}
  bool Open(const OdbcConnection& connection, std::string* error);
  bool ExecDirect(const std::string& sql, std::string* error);
  bool Prepare(const std::string& sql, std::string* error);
  bool Execute(std::string* error);
  /// Moves to the next row: true with a row; false at the end (`error` left
  /// empty) or on a failure (`error` set).
  bool Fetch(std::string* error);
  /// Closes the open cursor, keeping the statement for another use.
  void CloseCursor();
  /// The error text of `rc` returned by `call` on this statement.
  std::string ErrorText(SQLRETURN rc, const char* call) const {
    return m_handle.ErrorText(rc, call);
  }
  /// The SQLSTATE of the last failed call on this statement.
  const std::string& state() const { return m_state; }
  SQLHSTMT get() const { return m_handle.get(); }

 private:
  bool Failed(SQLRETURN rc, const char* call, std::string* error);

  OdbcHandle m_handle;
  std::string m_state;
};

}  // namespace mero
