#include "odbc/OdbcMirror.h"

#include <cstring>

namespace mero {

namespace {

constexpr SQLSMALLINT kDbmsNameCapacity = 200;
constexpr SQLLEN kTypeNameCapacity = 128;

// A type name a driver reports goes into a statement, so it is held to the
// characters type names are made of.
bool IsPlainTypeName(const std::string& name) {
  if (name.empty()) return false;
  for (char c : name) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '_' || c == ' ';
    if (!plain) return false;
  }
  return true;
}

// The first type the driver lists for `sqlType` that needs no parameters
// (a length, for example); `fallback` when it lists none.
std::string TypeNameFor(const OdbcConnection& connection, SQLSMALLINT sqlType,
                        const std::string& fallback) {
  OdbcStatement types;
  std::string error;
  if (!types.Open(connection, &error)) return fallback;
  if (!OdbcSucceeded(SQLGetTypeInfo(types.get(), sqlType))) return fallback;
  while (types.Fetch(&error)) {
    char name[kTypeNameCapacity] = {};
    char params[kTypeNameCapacity] = {};
    SQLLEN nameLength = 0;
    SQLLEN paramsLength = 0;
    if (!OdbcSucceeded(SQLGetData(types.get(), 1, SQL_C_CHAR, name, sizeof name, &nameLength))) {
      continue;
    }
    if (!OdbcSucceeded(
            SQLGetData(types.get(), 6, SQL_C_CHAR, params, sizeof params, &paramsLength))) {
      paramsLength = SQL_NULL_DATA;
    }
    const bool needsParams = paramsLength != SQL_NULL_DATA && std::strlen(params) != 0;
    if (nameLength != SQL_NULL_DATA && !needsParams && IsPlainTypeName(name)) return name;
  }
  return fallback;
}

}  // namespace

std::string OdbcOpenTableText(const std::string& table) {
  return "ODBC Open table named " + table + ":";
}

std::string OdbcLockTableText(const std::string& table) {
  return "ODBC Lock table named " + table + ":";
}

std::string OdbcTableNotSavedText(const std::string& table) {
  return "   - Could not save the table " + table + ".";
}

OdbcMirror::~OdbcMirror() = default;

void OdbcMirror::ReportOdbcError(const std::string& operation, const std::string& message) {
  m_log.WriteEntry("MERO " + operation + message, kActivityFailure);
}

bool OdbcMirror::IsOrdbms(const DesktopDatabase& db) const {
  return db.m_dbmsName.find("ORDBMS") != std::string::npos;
}

Status OdbcMirror::Open(DesktopDatabase& db) {
  if (!IsValidTableName(db.m_sourceName)) return kStatusDesktopOpenFailed;
  m_openText = OdbcOpenTableText(db.m_sourceName);
  std::string error;
  // The connection string may carry a password: only the driver's message is
  // ever logged.
  const std::string connectionString = MakeConnectionString(db.m_dsn);
  if (!m_environment.Open(&error) ||
      !m_connection.Connect(m_environment, connectionString, &error)) {
    ReportOdbcError(m_openText, error);
    return kStatusDesktopOpenFailed;
  }
  std::string dbmsName;
  if (m_connection.InfoText(SQL_DBMS_NAME, kDbmsNameCapacity, &dbmsName)) db.m_dbmsName = dbmsName;
  if (!BoundWaits(connectionString, db.m_dbmsName, &error)) {
    ReportOdbcError(m_openText, error);
    return kStatusDesktopOpenFailed;
  }
  // Whatever keeps the query from opening is taken for a missing table; the
  // creation that follows reports it if the table is there after all.
  if (!OpenQuery(db, &error)) {
    if (!m_recordSet) {
      ReportOdbcError(m_openText, error);
      return kStatusDesktopOpenFailed;
    }
    m_recordSet.reset();
    m_tableMissing = true;
  }
  return kStatusOk;
}

bool OdbcMirror::BoundWaits(const std::string& connectionString, const std::string& dbmsName,
                            std::string* error) {
  const bool serializable =
      (m_connection.InfoMask(SQL_TXN_ISOLATION_OPTION) & SQL_TXN_SERIALIZABLE) != 0;
  const TableGuard natural = ChooseTableGuard(dbmsName, serializable);
  m_guard = m_options.guard.value_or(natural);
  const int wait = m_options.tableWaitMs;
  const std::string attribute = ConnectionWaitAttribute(natural, wait);
  if (!attribute.empty()) {
    const bool separated = connectionString.empty() || connectionString.back() == ';';
    if (!m_connection.Reconnect(connectionString + (separated ? "" : ";") + attribute, error)) {
      return false;
    }
  }
  const std::string statement = SessionWaitStatement(natural, wait);
  if (!statement.empty()) {
    // A system that refuses the bound waits as long as it is set up to; the
    // connection itself is tested by the query that follows.
    OdbcStatement bound;
    std::string ignored;
    if (bound.Open(m_connection, &ignored)) bound.ExecDirect(statement, &ignored);
  }
  return true;
}

// Opens the table's query as the record set. False with `error`; the record
// set is then kept (closed) when only the query failed, and dropped when no
// statement could be made at all.
bool OdbcMirror::OpenQuery(const DesktopDatabase& db, std::string* error) {
  auto recordSet = std::make_unique<OdbcStatement>();
  if (!recordSet->Open(m_connection, error)) {
    m_recordSet.reset();
    return false;
  }
  const bool opened = recordSet->ExecDirect("select * from " + db.m_sourceName, error);
  m_recordSet = std::move(recordSet);
  return opened;
}

ColumnTypeNames OdbcMirror::DriverTypeNames() {
  ColumnTypeNames names;
  names.number = TypeNameFor(m_connection, SQL_DOUBLE, names.number);
  names.text = TypeNameFor(m_connection, SQL_LONGVARCHAR, names.text);
  names.binary = TypeNameFor(m_connection, SQL_LONGVARBINARY, names.binary);
  return names;
}

Status OdbcMirror::CreateTable(DesktopDatabase& db) {
  m_recordSet.reset();
  const std::string statement =
      CreateTableStatement(db.m_sourceName, db.Fields(), DriverTypeNames());
  OdbcStatement create;
  std::string error;
  bool done = create.Open(m_connection, &error) && create.ExecDirect(statement, &error);
  if (done && IsOrdbms(db)) done = create.ExecDirect("commit", &error);
  if (done) return kStatusOk;
  // Two desktops that find the table missing at once both create it; the
  // one refused reads the table the other made.
  std::string ignored;
  if (OpenQuery(db, &ignored)) {
    m_tableMissing = false;
    return kStatusOk;
  }
  m_recordSet.reset();
  ReportOdbcError(kOdbcCreateTableFailed, error);
  return kStatusOk;
}

Status OpenMirroredDatabase(DesktopDatabase& db, const std::string& tableName,
                            std::uint16_t fieldCount, const FieldDescriptor* fields,
                            std::uint32_t handheldSyncMode, SyncLog& log,
                            const MirrorOptions& options) {
  // A database without fields has no descriptor to point at; its layout, the
  // empty one, is known all the same.
  static const FieldDescriptor kNoField{};
  if (fields == nullptr && fieldCount == 0) fields = &kNoField;
  db.m_sourceName = tableName;
  auto mirror = std::make_unique<OdbcMirror>(log, options);
  OdbcMirror* opened = mirror.get();
  // Attached before anything can fail, so that destroying the database
  // closes whatever was opened.
  db.m_mirror = std::move(mirror);
  if (opened->Open(db) != kStatusOk) return kStatusDesktopOpenFailed;
  if (opened->TableMissing()) {
    // The table's creation logs its own failure and returns success.
    static_cast<void>(db.InitialiseEmpty(fieldCount, fields));
    db.m_syncMode = handheldSyncMode;
    if (opened->TableMissing()) return kStatusOk;
    // Another client made the table meanwhile: it is read like any table
    // found at the opening, and not rewritten unless the sync changes it.
    db.m_modified = false;
  }
  const Status loaded = db.LoadFromTable(fieldCount, fields);
  db.m_syncMode = handheldSyncMode;
  return loaded == kStatusOk ? kStatusOk : kStatusDesktopOpenFailed;
}

}  // namespace mero
