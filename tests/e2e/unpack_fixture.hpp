// The fixture of the end-to-end tests of --unpack: the programs first on
// PATH, as rebuild.sh and the shell find them, a chain of two images to
// take apart, and the run of a script it wrote.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cli_fixture.hpp"

namespace zorv::test {

inline std::string withByte(std::string bytes, std::size_t at, char value,
                            std::size_t header) {
  bytes[at] = value;
  resealHeader(bytes, header);
  return bytes;
}

class UnpackTest : public CliTest {
 protected:
  void SetUp() override {
    // The programs as rebuild.sh and the shell find them: on PATH, each
    // under the emulator where the tests run under one.
    for (const char* program : {ZORV_MAKEIMAGE_PATH, ZORV_CHECKIMAGE_PATH}) {
      const std::string name =
          std::filesystem::path(program).filename().string();
#ifdef ZORV_TOOL_EMULATOR
      writeFile(bin_ / name, std::string("#!/bin/sh\nexec '") +
                                 ZORV_TOOL_EMULATOR + "' '" + program +
                                 "' \"$@\"\n");
      ASSERT_EQ(chmod((bin_ / name).c_str(), 0755), 0);
#else
      ASSERT_EQ(symlink(program, (bin_ / name).c_str()), 0);
#endif
    }
    ASSERT_NO_FATAL_FAILURE(createChainAB({"-r0x23f00000"}));
  }

  // Runs `argv` in `cwd` with the programs first on PATH; argv[0] is a
  // path or a name found there.
  ToolRun spawn(const std::vector<std::string>& argv, const std::string& cwd) {
    TempDir capture;
    const std::string out = capture / "out";
    const std::string err = capture / "err";
    std::vector<std::string> owned(argv);
    std::vector<char*> args;
    args.reserve(owned.size() + 1);
    for (std::string& arg : owned) args.push_back(arg.data());
    args.push_back(nullptr);
    const std::string search = bin_.path() + ":" + std::getenv("PATH");
    const pid_t pid = fork();
    if (pid == 0) {
      const int in = open("/dev/null", O_RDONLY);
      const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (in < 0 || o < 0 || e < 0 || chdir(cwd.c_str()) != 0 ||
          setenv("PATH", search.c_str(), 1) != 0) {
        _exit(127);
      }
      dup2(in, 0);
      dup2(o, 1);
      dup2(e, 2);
      execvp(args[0], args.data());
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return {readFile(out), readFile(err),
            WIFEXITED(status) ? WEXITSTATUS(status) : -1};
  }
  // Runs the script in `dir`, started by its path from the test's
  // directory.
  ToolRun rebuild(const std::string& dir,
                  const std::string& script = "rebuild.sh") {
    return spawn({"./" + dir + "/" + script}, path("."));
  }

  TempDir bin_;
};

inline const std::string kNotRebuilt =
    "zorv-checkimage: no rebuild.sh written: zorv-makeimage cannot make what "
    "is named above\n";

}  // namespace zorv::test
