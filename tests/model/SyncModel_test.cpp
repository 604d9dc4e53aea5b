// The model-based test of the merge rules: random edits on both sides,
// synchronizations of every type, library failures, and after each
// synchronization both sides compared with the reference model.
//
//   MERO_MODEL_SEED=n     run that seed only (default: seeds 1 to MERO_MODEL_RUNS)
//   MERO_MODEL_STEPS=n    steps per run (default 300)
//   MERO_MODEL_RUNS=n     runs from consecutive seeds (default 10)
//   MERO_MODEL_ALL_INPUTS=1  ignore the switches of the rules not yet mended
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>

#include "model/ModelRun.h"

namespace mero::model {
namespace {

long Setting(const char* name, long fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::strtol(text, nullptr, 10) : fallback;
}

std::string Folder() {
  return (std::filesystem::temp_directory_path() /
          ("mero-model-" + std::to_string(getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name()))
      .string();
}

// What kind of failure a message reports, without the values and IDs that
// change as a script shrinks.
std::string Kind(const RunFailure& failure) {
  std::string kind;
  const std::string first = failure.message.substr(0, failure.message.find('\n'));
  for (char c : first) {
    if (!std::isdigit(static_cast<unsigned char>(c))) kind += c;
  }
  return kind;
}

// Drops ever smaller runs of steps, then the failures that attempts do not
// need, while the same kind of failure remains; at most `budget` runs.
Script Shrink(ModelRun& run, Script script, const RunFailure& failure, int budget) {
  const std::string kind = Kind(failure);
  const auto keep = [&](Script candidate) {
    if (budget-- <= 0) return false;
    const std::optional<RunFailure> again = run.Run(candidate);
    if (!again || Kind(*again) != kind) return false;
    candidate.resize(again->step + 1);
    script = std::move(candidate);
    return true;
  };
  script.resize(failure.step + 1);
  for (std::size_t chunk = script.size() / 2; chunk >= 1; chunk /= 2) {
    for (std::size_t at = 0; at < script.size() && budget > 0;) {
      Script candidate = script;
      const auto first = candidate.begin() + static_cast<std::ptrdiff_t>(at);
      candidate.erase(first,
                      first + static_cast<std::ptrdiff_t>(std::min(chunk, candidate.size() - at)));
      if (!keep(std::move(candidate))) at += chunk;
    }
  }
  for (std::size_t at = 0; at < script.size(); ++at) {
    for (std::size_t f = 0; f < script[at].faults.size();) {
      Script candidate = script;
      candidate[at].faults.erase(candidate[at].faults.begin() + static_cast<std::ptrdiff_t>(f));
      if (!keep(std::move(candidate))) ++f;
    }
    if (at < script.size() && script[at].retryType != script[at].syncType) {
      Script candidate = script;
      candidate[at].retryType = candidate[at].syncType;
      keep(std::move(candidate));
    }
  }
  return script;
}

TEST(SyncModel, RandomRunsKeepEveryRecordOnceOnBothSides) {
  const long seed = Setting("MERO_MODEL_SEED", 0);
  const int steps = static_cast<int>(Setting("MERO_MODEL_STEPS", 300));
  const int runs = seed != 0 ? 1 : static_cast<int>(Setting("MERO_MODEL_RUNS", 12));
  ModelRun run(Folder(), NotYetMended());
  ModelRun::Counts total;
  // The first run that met each kind of failure, shrunk once the runs are done.
  std::map<std::string, std::pair<long, RunFailure>> found;
  for (int i = 0; i < runs; ++i) {
    const long runSeed = seed != 0 ? seed : 1 + i;
    std::mt19937 random(static_cast<std::uint32_t>(runSeed));
    const std::optional<RunFailure> failure = run.Run(RandomScript(random, steps));
    if (failure) {
      found.emplace(Kind(*failure), std::make_pair(runSeed, *failure));
      continue;
    }
    total.syncs += run.counts().syncs;
    total.failedAttempts += run.counts().failedAttempts;
    total.conflicts += run.counts().conflicts;
    total.refusals += run.counts().refusals;
  }
  for (const auto& [kind, first] : found) {
    std::mt19937 random(static_cast<std::uint32_t>(first.first));
    const Script shrunk = Shrink(run, RandomScript(random, steps), first.second, 400);
    const std::optional<RunFailure> shown = run.Run(shrunk);
    ADD_FAILURE() << "MERO_MODEL_SEED=" << first.first << " MERO_MODEL_STEPS=" << steps << ": step "
                  << first.second.step << ": " << kind << "\nShrunk to " << shrunk.size()
                  << " steps:\n"
                  << ToCode(shrunk) << (shown ? shown->message : std::string("(passes)"));
  }
  // The runs must have met failures and conflicts, or they prove little: a
  // change to the switches or the script that starves them shows here.
  if (found.empty() && seed == 0) {
    EXPECT_GT(total.failedAttempts, runs);
    EXPECT_GT(total.conflicts, runs);
  }
  std::cout << runs << " runs of " << steps << " steps: " << total.syncs << " synchronizations, "
            << total.failedAttempts << " failed attempts, " << total.conflicts << " conflicts, "
            << total.refusals << " refusals\n";
}

}  // namespace
}  // namespace mero::model
