// How the end-to-end tests start a built program (or one of the host's):
// its standard streams, limits and environment as RunOptions say, in a
// directory of the test's, and what it printed and how it ended.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "test_support.hpp"

namespace zorv::test {

ToolRun runTool(const std::string& cwd, const std::vector<std::string>& args,
                const std::function<void()>& whileRunning) {
  return runProgram(ZORV_MAKEIMAGE_PATH, cwd, args, whileRunning);
}

ToolRun runProgram(const std::string& programPath, const std::string& cwd,
                   const std::vector<std::string>& args,
                   const std::function<void()>& whileRunning,
                   const RunOptions& options) {
  TempDir capture;
  const std::string outPath = capture / "stdout";
  const std::string errPath = capture / "stderr";
  std::vector<char*> argv;
#ifdef ZORV_TOOL_EMULATOR
  // The built programs run under the emulator; the host's own (python3)
  // run as they are.
  std::string emulator = ZORV_TOOL_EMULATOR;
  if (programPath == ZORV_MAKEIMAGE_PATH ||
      programPath == ZORV_CHECKIMAGE_PATH) {
    argv.push_back(emulator.data());
  }
#endif
  std::string program = programPath;
  argv.push_back(program.data());
  std::vector<std::string> owned(args);
  // Arguments with the mark get room for the process id, written in the
  // child without allocating: the part after the mark moves right.
  struct OwnPid {
    std::string* arg;
    std::size_t at;
    std::string rest;
  };
  std::vector<OwnPid> ownPids;
  const std::string mark = kOwnPid;
  for (std::string& arg : owned) {
    const std::size_t at = arg.find(mark);
    if (at != std::string::npos) {
      ownPids.push_back({&arg, at, arg.substr(at + mark.size())});
      arg.resize(at + 24 + ownPids.back().rest.size(), '\0');
    }
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    for (const OwnPid& own : ownPids) {
      char digits[24];
      std::size_t n = 0;
      for (auto id = static_cast<unsigned long>(getpid()); id != 0 || n == 0;
           id /= 10) {
        digits[n++] = static_cast<char>('0' + id % 10);
      }
      char* p = own.arg->data() + own.at;
      while (n != 0) *p++ = digits[--n];
      std::memcpy(p, own.rest.c_str(), own.rest.size() + 1);
    }
    const int in = open("/dev/null", O_RDONLY);
    const std::string& outTarget =
        options.stdoutPath.empty() ? outPath : options.stdoutPath;
    using StdoutOpen = RunOptions::StdoutOpen;
    const int outFlags = options.stdoutOpen == StdoutOpen::InPlace ? O_RDWR
                         : options.stdoutOpen == StdoutOpen::Append
                             ? O_WRONLY | O_APPEND
                             : O_WRONLY | O_TRUNC;
    const int out = open(outTarget.c_str(), outFlags | O_CREAT, 0600);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0 || chdir(cwd.c_str()) != 0) _exit(127);
    if (dup2(in, STDIN_FILENO) < 0 || dup2(out, STDOUT_FILENO) < 0 ||
        dup2(err, STDERR_FILENO) < 0) {
      _exit(127);
    }
    for (const int fd : {in, out, err}) {
      if (fd > STDERR_FILENO) close(fd);
    }
    if (options.closeStdout && close(STDOUT_FILENO) != 0) _exit(127);
    if (options.addressSpaceLimit != 0) {
      const rlimit limit = {options.addressSpaceLimit,
                            options.addressSpaceLimit};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(127);
    }
    if (options.openFileLimit != 0) {
      const rlimit limit = {options.openFileLimit, options.openFileLimit};
      if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(127);
    }
    for (const std::string& variable : options.environment) {
      const std::size_t equals = variable.find('=');
      if (setenv(variable.substr(0, equals).c_str(),
                 variable.c_str() + equals + 1, 1) != 0) {
        _exit(127);
      }
    }
    execvp(argv[0], argv.data());
    _exit(127);
  }
  if (whileRunning) whileRunning();
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      throw std::system_error(errno, std::generic_category(), "waitpid failed");
    }
  }
  ToolRun run;
  if (fileExists(outPath)) run.out = readFile(outPath);
  // A child that ended before it opened its files says so by status 127.
  if (fileExists(errPath)) run.err = readFile(errPath);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.pid = static_cast<int>(pid);
  return run;
}

}  // namespace zorv::test
