// The data sources the ODBC tests run against: a SQLite file, and throwaway
// PostgreSQL and MariaDB servers on Unix sockets, all in one temp folder with
// an ODBC configuration of its own (ODBCSYSINI, ODBCINI). A server is started
// the first time a test asks for it and stopped when the test binary ends.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace mero {
namespace testing {

enum class Driver { kSqlite, kPostgres, kMariaDb };

inline const char* DriverName(Driver driver) {
  switch (driver) {
    case Driver::kSqlite:
      return "SQLite";
    case Driver::kPostgres:
      return "PostgreSQL";
    default:
      return "MariaDB";
  }
}

class DataSources : public ::testing::Environment {
 public:
  /// The one instance, registered as a global environment on first use.
  static DataSources& Instance() {
    static DataSources* instance = [] {
      auto* created = new DataSources;
      ::testing::AddGlobalTestEnvironment(created);  // gtest owns it
      return created;
    }();
    return *instance;
  }

  /// The data source text of `driver` for a mirrored database, starting its
  /// server when needed. False with `why` set when it cannot be had; `missing`
  /// tells whether that is because something is not installed.
  bool Get(Driver driver, std::string* dsn, std::string* why, bool* missing) {
    if (m_root.empty()) {
      *why = "no ODBC test folder";
      *missing = false;
      return false;
    }
    auto found = m_state.find(driver);
    if (found == m_state.end()) found = m_state.emplace(driver, Start(driver)).first;
    *missing = found->second.missing;
    *why = found->second.why;
    if (!found->second.ready) return false;
    // The SQLite source is named plainly, the servers by a complete
    // connection string: both forms of the data source text get used.
    *dsn = driver == Driver::kSqlite     ? "MeroSqlite"
           : driver == Driver::kPostgres ? "DSN=MeroPostgres"
                                         : "DSN=MeroMariaDB";
    return true;
  }

  /// Stops the server of `driver`, which a test has had, at once and with
  /// no goodbye to its clients (PostgreSQL: an immediate shutdown).
  void Stop(Driver driver) {
    if (driver == Driver::kSqlite || m_state.count(driver) == 0) return;
    const bool postgres = driver == Driver::kPostgres;
    Run(Source(postgres ? "tests/odbc/stop-postgres.sh" : "tests/odbc/stop-mariadb.sh") + " " +
            m_root + (postgres ? "/pg" : "/my"),
        m_root + "/stop.log");
  }

  /// Starts the server of `driver` again on the data it had; true when it
  /// answers.
  bool Restart(Driver driver) {
    if (driver == Driver::kSqlite) return true;
    const State state = Start(driver);
    m_state[driver] = state;
    return state.ready;
  }

  /// The temp folder the data sources live in.
  const std::string& root() const { return m_root; }

  void SetUp() override {
    char pattern[] = "/tmp/mero-odbc-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    m_root = pattern;
    const std::string setup = Source("scripts/odbc-setup.sh") + " " + m_root + "/ini --sqlite " +
                              m_root + "/mirror.sqlite --postgres " + m_root + "/pg --mariadb " +
                              m_root + "/my/mysqld.sock";
    m_setupStatus = Run(setup, m_root + "/setup.log");
    setenv("ODBCSYSINI", (m_root + "/ini").c_str(), 1);
    setenv("ODBCINI", (m_root + "/ini/odbc.ini").c_str(), 1);
  }

  void TearDown() override {
    if (m_root.empty()) return;
    if (m_state.count(Driver::kPostgres) != 0) {
      Run(Source("tests/odbc/stop-postgres.sh") + " " + m_root + "/pg", m_root + "/stop.log");
    }
    if (m_state.count(Driver::kMariaDb) != 0) {
      Run(Source("tests/odbc/stop-mariadb.sh") + " " + m_root + "/my", m_root + "/stop.log");
    }
    // MERO_KEEP_ODBC_FOLDER keeps the folder (databases, server logs) to look at.
    if (getenv("MERO_KEEP_ODBC_FOLDER") != nullptr) {
      std::fprintf(stderr, "ODBC test folder kept: %s\n", m_root.c_str());
      return;
    }
    std::error_code ignored;
    std::filesystem::remove_all(m_root, ignored);
  }

 private:
  struct State {
    bool ready = false;
    bool missing = false;
    std::string why;
  };

  static std::string Source(const std::string& relative) {
    // This header sits in src/odbc/testing of the source tree.
    const std::filesystem::path header(__FILE__);
    return (header.parent_path().parent_path().parent_path().parent_path() / relative).string();
  }

  static int Run(const std::string& command, const std::string& log) {
    const int status = std::system((command + " >" + log + " 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  static std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  State Start(Driver driver) {
    State state;
    // odbc-setup.sh exits 3 when a driver is not installed; the data sources
    // it could write are there all the same.
    const std::string setupLog = ReadText(m_root + "/setup.log");
    const char* library = driver == Driver::kSqlite     ? "libsqlite3odbc.so"
                          : driver == Driver::kPostgres ? "psqlodbca.so"
                                                        : "libmaodbc.so";
    if (m_setupStatus != 0 && setupLog.find(library) != std::string::npos) {
      state.missing = m_setupStatus == 3;
      state.why = setupLog;
      return state;
    }
    if (driver == Driver::kSqlite) {
      state.ready = true;
      return state;
    }
    const bool postgres = driver == Driver::kPostgres;
    const std::string folder = m_root + (postgres ? "/pg" : "/my");
    std::filesystem::create_directories(folder);
    const std::string script =
        postgres ? "tests/odbc/start-postgres.sh" : "tests/odbc/start-mariadb.sh";
    const std::string log = m_root + (postgres ? "/start-pg.log" : "/start-my.log");
    const int status = Run(Source(script) + " " + folder, log);
    state.ready = status == 0;
    state.missing = status == 3;
    state.why = ReadText(log);
    return state;
  }

  std::string m_root;
  int m_setupStatus = 0;
  std::map<Driver, State> m_state;
};

}  // namespace testing
}  // namespace mero
