// Running the built merosync as a user does, for the command tests: through
// the shell with its output in files, or on a terminal of its own.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "image/testing/ImageTesting.h"

namespace merosync::testing {

inline std::string BinaryDir() {
  const char* dir = std::getenv("MERO_TEST_BINARY_DIR");
  return dir ? dir : ".";
}

/// `text` as one shell word.
inline std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

struct CommandRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

/// Runs `<binary dir>/merosync <arguments>` (shell words) with the registry
/// file `<root>/registry`, no input, and `environment` (shell assignments)
/// before it; its output goes through files in `root`.
inline CommandRun RunMerosync(const std::string& root, const std::string& arguments,
                              const std::string& environment = "") {
  const std::string command = "MERO_REGISTRY=" + Quote(root + "/registry") + " " + environment +
                              " " + Quote(BinaryDir() + "/merosync") + " " + arguments + " >" +
                              Quote(root + "/out") + " 2>" + Quote(root + "/err") + " </dev/null";
  CommandRun run;
  const int status = std::system(command.c_str());
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  const auto out = mero::image::testing::ReadBytes(root + "/out");
  const auto err = mero::image::testing::ReadBytes(root + "/err");
  run.out.assign(out.begin(), out.end());
  run.err.assign(err.begin(), err.end());
  return run;
}

/// Runs merosync with `arguments` on a terminal of its own (a pseudo
/// terminal), LC_ALL set to `locale`; returns what the terminal received,
/// standard output and error together, and the exit code.
inline CommandRun RunOnTerminal(const std::vector<std::string>& arguments,
                                const std::string& locale) {
  CommandRun run;
  int terminal = -1;
  const pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  if (child < 0) return run;
  if (child == 0) {
    ::setenv("LC_ALL", locale.c_str(), 1);
    const std::string binary = BinaryDir() + "/merosync";
    std::vector<char*> argv = {const_cast<char*>("merosync")};
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    ::execv(binary.c_str(), argv.data());
    ::_exit(127);
  }
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(terminal, buffer, sizeof buffer);
    if (got <= 0) break;  // EIO once the child has gone and the output is read
    run.out.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(terminal);
  int status = 0;
  ::waitpid(child, &status, 0);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

}  // namespace merosync::testing
