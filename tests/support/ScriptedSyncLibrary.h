// A synchronization library for tests: forwards to another library, counts and
// traces every call, and fails chosen calls with chosen statuses (comms errors
// included) without passing them on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/SyncLibrary.h"

namespace mero {

enum class SyncOp {
  kRegisterConduit,
  kUnregisterConduit,
  kReadDbList,
  kOpenDb,
  kCreateDb,
  kCloseDb,
  kDeleteDb,
  kResetSyncFlags,
  kWriteRecord,
  kDeleteRecord,
  kReadRecordByIndex,
  kReadNextModifiedRecord,
  kReadHeaderBlock,
  kWriteHeaderBlock,
  kPurgeDeletedRecords,
  kDeleteAllRecords,
  kGetRecordCount,
  kReadPositionMap,
};
constexpr int kSyncOpCount = static_cast<int>(SyncOp::kReadPositionMap) + 1;

/// The operation's name as the trace writes it ("OpenDb").
const char* SyncOpName(SyncOp op);

class ScriptedSyncLibrary : public SyncLibrary {
 public:
  explicit ScriptedSyncLibrary(SyncLibrary& inner) : m_inner(inner) {}

  // Failure rules. A call fails when any rule matches it; the call is counted
  // and traced but does not reach the inner library and changes no output.
  /// Fails the `nthCall`-th call (1-based, counting every call) of `op`.
  void FailAt(SyncOp op, int nthCall, Status status);
  /// Fails every call of `op`.
  void FailAll(SyncOp op, Status status);
  /// Fails the n-th call (1-based) of any operation, counted as TotalCalls.
  void FailNthCall(int n, Status status);
  /// Fails the `nthCall`-th call of `op` and every later call of any
  /// operation, as a link to the handheld that is gone for good.
  void LoseLinkAt(SyncOp op, int nthCall, Status status);
  void ClearFailures() {
    m_rules.clear();
    m_linkLost = false;
  }

  int Calls(SyncOp op) const { return m_calls[static_cast<int>(op)]; }
  int TotalCalls() const { return m_total; }

  /// One line per call, in order: the operation and its main arguments, e.g.
  /// "OpenDb(Orders)", "CloseDb(1)", "WriteRecord(1,0)" (handle, record ID),
  /// "ReadRecordByIndex(1,3)" (handle, index), "ReadDbList(0,20)" (start,
  /// capacity), "ReadPositionMap(1,0,12)" (handle, first, maximum),
  /// "WriteHeaderBlock(1,1500)" (handle, size), "UnregisterConduit(7)"; a call
  /// failed by a rule ends with " -> " and the status, "CloseDb(1) -> 8193".
  const std::vector<std::string>& Trace() const { return m_trace; }
  /// The trace as one text, a line per call each ended by "\n".
  std::string TraceText() const;
  /// Forgets the trace and the counts (the rules stay).
  void ClearTrace();

  Status RegisterConduit(std::uint32_t* registration) override;
  Status UnregisterConduit(std::uint32_t registration) override;
  Status ReadDbList(std::int32_t start, DbListEntry* entries, std::int32_t* count) override;
  Status OpenDb(const char* name, std::uint8_t* handle) override;
  Status CreateDb(CreateDbBlock* block) override;
  Status CloseDb(std::uint8_t handle) override;
  Status DeleteDb(const char* name, std::int32_t card) override;
  Status ResetSyncFlags(std::uint8_t handle) override;
  Status WriteRecord(HandheldRecord* record) override;
  Status DeleteRecord(HandheldRecord* record) override;
  Status ReadRecordByIndex(HandheldRecord* record) override;
  Status ReadNextModifiedRecord(HandheldRecord* record) override;
  Status ReadHeaderBlock(std::uint8_t handle, HeaderTransferBlock* block) override;
  Status WriteHeaderBlock(std::uint8_t handle, HeaderTransferBlock* block) override;
  Status PurgeDeletedRecords(std::uint8_t handle) override;
  Status DeleteAllRecords(std::uint8_t handle) override;
  Status GetRecordCount(std::uint8_t handle, std::int32_t* count) override;
  Status ReadPositionMap(PositionMapBlock* block) override;

 private:
  struct Rule {
    enum Kind { kNthOfOp, kAllOfOp, kNthOfAll, kLinkLostAt } kind;
    SyncOp op;
    int nth;
    Status status;
  };

  /// Counts and traces the call; true with *status set when a rule fails it.
  bool Intercept(SyncOp op, const std::string& arguments, Status* status);

  SyncLibrary& m_inner;
  std::vector<Rule> m_rules;
  bool m_linkLost = false;  // a kLinkLostAt rule matched: every call fails
  Status m_linkLostStatus = kStatusOk;
  int m_calls[kSyncOpCount] = {};
  int m_total = 0;
  std::vector<std::string> m_trace;
};

}  // namespace mero
