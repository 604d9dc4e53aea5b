/*
 * Puts a counting, tracing and failing layer in front of another sync library. Each override
 * builds an argument text from its inputs, hands it to Intercept, and either returns the status
 * Intercept set or forwards the untouched arguments to m_inner. The FailAt family only queues
 * rules; Intercept weighs them against the counters, so a rule's call number is measured from
 * construction or the last ClearTrace, not from when the rule was added. Once a link-loss rule
 * matches, m_linkLost outranks the rules until ClearFailures.
 */
#include "support/ScriptedSyncLibrary.h"

#include <string>

namespace mero {
namespace {

// A name as the trace shows it: at most the 32 bytes of a name field, so an
// unterminated name under test is not read past its field.
std::string TraceName(const char* name) {
  if (name == nullptr) return "null";
  std::string text;
  for (int i = 0; i < kDbNameSize && name[i] != '\0'; ++i) text += name[i];
  return text;
}

// The int64_t list lets 8-bit handles and 32-bit values mix without narrowing. Every number adds
// at least one character, so an empty text marks the first value: {1, 5} gives "1,5" and {7} gives
// "7".
std::string Join(std::initializer_list<std::int64_t> values) {
  std::string text;
  for (std::int64_t value : values) {
    if (!text.empty()) text += ',';
    text += std::to_string(value);
  }
  return text;
}

}  // namespace

const char* SyncOpName(SyncOp op) {
  // Indexed by the SyncOp value, so the order must follow the enum. A surplus name does not
  // compile, but a missing one leaves a null pointer at the end, from which Intercept would build
  // a std::string.
  static const char* const kNames[kSyncOpCount] = {
      "RegisterConduit",  "UnregisterConduit", "ReadDbList",
      "OpenDb",           "CreateDb",          "CloseDb",
      "DeleteDb",         "ResetSyncFlags",    "WriteRecord",
      "DeleteRecord",     "ReadRecordByIndex", "ReadNextModifiedRecord",
      "ReadHeaderBlock",  "WriteHeaderBlock",  "PurgeDeletedRecords",
      "DeleteAllRecords", "GetRecordCount",    "ReadPositionMap"};
  return kNames[static_cast<int>(op)];
}

void ScriptedSyncLibrary::FailAt(SyncOp op, int nthCall, Status status) {
  m_rules.push_back(Rule{Rule::kNthOfOp, op, nthCall, status});
}

void ScriptedSyncLibrary::FailAll(SyncOp op, Status status) {
  m_rules.push_back(Rule{Rule::kAllOfOp, op, 0, status});
}

void ScriptedSyncLibrary::FailNthCall(int n, Status status) {
  // The operation is a filler: for kNthOfAll Intercept compares only the overall count, so any
  // operation can be hit.
  m_rules.push_back(Rule{Rule::kNthOfAll, SyncOp::kRegisterConduit, n, status});
}

void ScriptedSyncLibrary::LoseLinkAt(SyncOp op, int nthCall, Status status) {
  // Matches the same way as a FailAt rule; the lasting effect comes from Intercept, which sets
  // m_linkLost when the rule fires.
  m_rules.push_back(Rule{Rule::kLinkLostAt, op, nthCall, status});
}

std::string ScriptedSyncLibrary::TraceText() const {
  std::string text;
  for (const std::string& line : m_trace) text += line + "\n";
  return text;
}

// Restarting the counts rearms numbered rules: after FailNthCall(2, ...) has fired, the second
// call after ClearTrace fails again. A lost link stays lost.
void ScriptedSyncLibrary::ClearTrace() {
  m_trace.clear();
  for (int& calls : m_calls) calls = 0;
  m_total = 0;
}

bool ScriptedSyncLibrary::Intercept(SyncOp op, const std::string& arguments, Status* status) {
  // Counted before the rules are checked, which makes call numbers 1-based and includes failed
  // calls. With FailAt(op, 1, ...) the first call sees opCalls 1 and fails, the second sees 2 and
  // passes.
  const int opCalls = ++m_calls[static_cast<int>(op)];
  const int total = ++m_total;
  std::string line = std::string(SyncOpName(op)) + "(" + arguments + ")";
  // A lost link skips the rule loop, so the status that broke the link is returned whatever the
  // operation.
  bool failed = m_linkLost;
  if (failed) *status = m_linkLostStatus;
  // Rules are tried in the order they were added and the first match sets the status. A LoseLinkAt
  // rule takes effect only when no earlier rule has claimed its call.
  for (std::size_t i = 0; i < m_rules.size() && !failed; ++i) {
    const Rule& rule = m_rules[i];
    const bool matches = (rule.kind == Rule::kNthOfAll && rule.nth == total) ||
                         (rule.kind != Rule::kNthOfAll && rule.op == op &&
                          (rule.kind == Rule::kAllOfOp || rule.nth == opCalls));
    if (!matches) continue;
    *status = rule.status;
    failed = true;
    if (rule.kind == Rule::kLinkLostAt) {
      m_linkLost = true;
      m_linkLostStatus = rule.status;
    }
  }
  if (failed) line += " -> " + std::to_string(*status);
  // Recorded before the inner library runs, so a status that library itself returns does not show
  // in the trace.
  m_trace.push_back(line);
  return failed;
}

Status ScriptedSyncLibrary::RegisterConduit(std::uint32_t* registration) {
  Status status = kStatusOk;
  if (Intercept(SyncOp::kRegisterConduit, "", &status)) return status;
  return m_inner.RegisterConduit(registration);
}

Status ScriptedSyncLibrary::UnregisterConduit(std::uint32_t registration) {
  Status status = kStatusOk;
  if (Intercept(SyncOp::kUnregisterConduit, Join({registration}), &status)) return status;
  return m_inner.UnregisterConduit(registration);
}

Status ScriptedSyncLibrary::ReadDbList(std::int32_t start, DbListEntry* entries,
                                       std::int32_t* count) {
  Status status = kStatusOk;
  // *count is read before forwarding, so the trace holds the capacity passed in, not what the call
  // leaves there; a null count gives "0,null".
  const std::string arguments = Join({start}) + "," + (count ? std::to_string(*count) : "null");
  if (Intercept(SyncOp::kReadDbList, arguments, &status)) return status;
  return m_inner.ReadDbList(start, entries, count);
}

Status ScriptedSyncLibrary::OpenDb(const char* name, std::uint8_t* handle) {
  Status status = kStatusOk;
  if (Intercept(SyncOp::kOpenDb, TraceName(name), &status)) return status;
  return m_inner.OpenDb(name, handle);
}

Status ScriptedSyncLibrary::CreateDb(CreateDbBlock* block) {
  Status status = kStatusOk;
  if (Intercept(SyncOp::kCreateDb, block ? TraceName(block->name) : "null", &status)) {
    return status;
  }
  return m_inner.CreateDb(block);
}

Status ScriptedSyncLibrary::CloseDb(std::uint8_t handle) {
  Status status = kStatusOk;
  if (Intercept(SyncOp::kCloseDb, Join({handle}), &status)) return status;
  return m_inner.CloseDb(handle);
}

Status ScriptedSyncLibrary::DeleteDb(const char* name, std::int32_t card) {
  Status status = kStatusOk;
  if (Intercept(SyncOp::kDeleteDb, TraceName(name), &status)) return status;
  return m_inner.DeleteDb(name, card);
}

Status ScriptedSyncLibrary::ResetSyncFlags(std::uint8_t handle) {
  Status status = kStatusOk;
  if (Intercept(SyncOp::kResetSyncFlags, Join({handle}), &status)) return status;
  return m_inner.ResetSyncFlags(handle);
}

Status ScriptedSyncLibrary::WriteRecord(HandheldRecord* record) {
  Status status = kStatusOk;
  // Taken before forwarding: a record sent with ID 0 is traced with 0, even if the call changes
  // the ID.
  const std::string arguments = record ? Join({record->handle, record->recordId}) : "null";
  if (Intercept(SyncOp::kWriteRecord, arguments, &status)) return status;
  return m_inner.WriteRecord(record);
}

Status ScriptedSyncLibrary::DeleteRecord(HandheldRecord* record) {
  Status status = kStatusOk;
  const std::string arguments = record ? Join({record->handle, record->recordId}) : "null";
  if (Intercept(SyncOp::kDeleteRecord, arguments, &status)) return status;
  return m_inner.DeleteRecord(record);
}

Status ScriptedSyncLibrary::ReadRecordByIndex(HandheldRecord* record) {
  Status status = kStatusOk;
  const std::string arguments = record ? Join({record->handle, record->index}) : "null";
  if (Intercept(SyncOp::kReadRecordByIndex, arguments, &status)) return status;
  return m_inner.ReadRecordByIndex(record);
}

Status ScriptedSyncLibrary::ReadNextModifiedRecord(HandheldRecord* record) {
  Status status = kStatusOk;
  const std::string arguments = record ? Join({record->handle}) : "null";
  if (Intercept(SyncOp::kReadNextModifiedRecord, arguments, &status)) return status;
  return m_inner.ReadNextModifiedRecord(record);
}

Status ScriptedSyncLibrary::ReadHeaderBlock(std::uint8_t handle, HeaderTransferBlock* block) {
  Status status = kStatusOk;
  if (Intercept(SyncOp::kReadHeaderBlock, Join({handle}), &status)) return status;
  return m_inner.ReadHeaderBlock(handle, block);
}

Status ScriptedSyncLibrary::WriteHeaderBlock(std::uint8_t handle, HeaderTransferBlock* block) {
  Status status = kStatusOk;
  // A null block still traces the handle, as in "1,null".
  const std::string arguments = block ? Join({handle, block->size}) : Join({handle}) + ",null";
  if (Intercept(SyncOp::kWriteHeaderBlock, arguments, &status)) return status;
  return m_inner.WriteHeaderBlock(handle, block);
}

Status ScriptedSyncLibrary::PurgeDeletedRecords(std::uint8_t handle) {
  Status status = kStatusOk;
  if (Intercept(SyncOp::kPurgeDeletedRecords, Join({handle}), &status)) return status;
  return m_inner.PurgeDeletedRecords(handle);
}

Status ScriptedSyncLibrary::DeleteAllRecords(std::uint8_t handle) {
  Status status = kStatusOk;
  if (Intercept(SyncOp::kDeleteAllRecords, Join({handle}), &status)) return status;
  return m_inner.DeleteAllRecords(handle);
}

Status ScriptedSyncLibrary::GetRecordCount(std::uint8_t handle, std::int32_t* count) {
  Status status = kStatusOk;
  // Only the handle is traced; what the call stores in *count does not appear.
  if (Intercept(SyncOp::kGetRecordCount, Join({handle}), &status)) return status;
  return m_inner.GetRecordCount(handle, count);
}

Status ScriptedSyncLibrary::ReadPositionMap(PositionMapBlock* block) {
  Status status = kStatusOk;
  const std::string arguments =
      block ? Join({block->handle, block->firstPosition, block->maxIds}) : "null";
  if (Intercept(SyncOp::kReadPositionMap, arguments, &status)) return status;
  return m_inner.ReadPositionMap(block);
}

}  // namespace mero
