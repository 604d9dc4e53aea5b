// Rewriting a mirrored table from the desktop records: one guarded
// transaction of a delete and prepared inserts of the records, several at a
// time where the system takes a list of rows, values passed as parameters.
#include <algorithm>
#include <chrono>
#include <random>
#include <thread>
#include <utility>

#include "odbc/InsertBatch.h"
#include "odbc/OdbcMirror.h"

namespace mero {

namespace {

// The pause before another attempt at a rewrite a conflict refused: growing,
// and spread so that the desktops that met do not meet again.
std::chrono::milliseconds RetryPause(int attempt) {
  static thread_local std::minstd_rand random(std::random_device{}());
  const int base = std::min(25 << std::min(attempt, 5), 800);
  return std::chrono::milliseconds(base / 2 + static_cast<int>(random() % (base + 1)));
}

}  // namespace

Status OdbcMirror::SaveRecords(DesktopDatabase& db) {
  if (!db.m_modified) return kStatusOk;
  m_recordSet.reset();
  // A list short of its count is known before anything is sent.
  if (db.Records().size() < db.RecordCount()) {
    ReportSaveFailed(db, "", "");
    return kStatusMissingRecord;
  }
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(m_options.tableWaitMs);
  for (int attempt = 0;; ++attempt) {
    std::string operation;
    std::string error;
    std::string state;
    const Status written = RewriteOnce(db, &operation, &error, &state);
    if (written == kStatusOk) return kStatusOk;
    const std::chrono::milliseconds pause = RetryPause(attempt);
    if (error.empty() || !IsRetryableState(state) ||
        std::chrono::steady_clock::now() + pause >= deadline) {
      ReportSaveFailed(db, operation, error);
      return written;
    }
    std::this_thread::sleep_for(pause);
  }
}

void OdbcMirror::ReportSaveFailed(const DesktopDatabase& db, const std::string& operation,
                                  const std::string& error) {
  if (!error.empty()) ReportOdbcError(operation, error);
  m_log.WriteEntry(OdbcTableNotSavedText(db.m_sourceName), kActivitySave);
}

// The guarded transaction around the delete and the inserts; whatever fails
// leaves it to the guard's scope to roll everything back.
Status OdbcMirror::RewriteOnce(DesktopDatabase& db, std::string* operation, std::string* error,
                               std::string* state) {
  GuardedRewrite rewrite(m_connection, m_guard, db.m_sourceName);
  if (!rewrite.Begin(error, state)) {
    *operation = OdbcLockTableText(db.m_sourceName);
    return kStatusMissingRecord;
  }
  const Status written = WriteRows(db, operation, error, state);
  if (written != kStatusOk) return written;
  // The commit stands for every statement of the rewrite, the inserts last.
  if (!rewrite.Commit(error, state)) {
    *operation = kOdbcInsertRowFailed;
    return kStatusMissingRecord;
  }
  return kStatusOk;
}

namespace {

// Prepares `statement` for `rows` records at once and runs it `times` times,
// over the records from `*entry` on.
bool InsertRows(OdbcStatement& statement, const DesktopDatabase& db, std::size_t perRow,
                std::size_t rows, std::size_t times,
                DesktopDatabase::RecordList::const_iterator* entry, std::string* error,
                std::string* state) {
  InsertBatch batch(db.Fields(), rows);
  bool done = statement.Prepare(InsertStatement(db.m_sourceName, perRow, rows), error) &&
              batch.Bind(statement.get(), error);
  for (std::size_t time = 0; done && time < times; ++time) {
    for (std::size_t row = 0; done && row < rows; ++row, ++*entry) {
      done = batch.Load(row, **entry, error);
    }
    done = done && statement.Execute(error);
  }
  if (!done) *state = statement.state();
  return done;
}

}  // namespace

// Sends the delete and the inserts: every full batch through one prepared
// statement, the records left over through a second one. On a failure
// returns -5 with `error` set and `operation` naming the statement.
Status OdbcMirror::WriteRows(DesktopDatabase& db, std::string* operation, std::string* error,
                             std::string* state) {
  OdbcStatement statement;
  *operation = kOdbcDeleteRowsFailed;
  if (!statement.Open(m_connection, error) ||
      !statement.ExecDirect("delete from " + db.m_sourceName, error)) {
    *state = statement.state();
    return kStatusMissingRecord;
  }
  *operation = kOdbcInsertRowFailed;
  const std::size_t perRow = 2 + FieldColumnCount(db.Fields(), false);
  const std::size_t batchRows = InsertBatchRows(m_guard, perRow);
  const std::size_t full = db.RecordCount() / batchRows;
  const std::size_t rest = db.RecordCount() % batchRows;
  auto entry = std::as_const(db).Records().begin();
  if (full > 0 && !InsertRows(statement, db, perRow, batchRows, full, &entry, error, state)) {
    return kStatusMissingRecord;
  }
  OdbcStatement tail;
  if (rest > 0 && !(tail.Open(m_connection, error) &&
                    InsertRows(tail, db, perRow, rest, 1, &entry, error, state))) {
    return kStatusMissingRecord;
  }
  return kStatusOk;
}

}  // namespace mero
