// Fixture of the end-to-end tests: each test runs the built tool in a fresh
// directory and compares standard output, standard error and exit status
// byte for byte.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fixtures.hpp"
#include "test_support.hpp"

namespace zorv::test {

class CliTest : public ::testing::Test {
 protected:
  ToolRun run(const std::vector<std::string>& args,
              const std::function<void()>& whileRunning = {}) {
    return runTool(dir_.path(), args, whileRunning);
  }
  ToolRun check(const std::vector<std::string>& args,
                const std::function<void()>& whileRunning = {}) {
    return runProgram(ZORV_CHECKIMAGE_PATH, dir_.path(), args, whileRunning);
  }
  // Either program, started as `options` say.
  ToolRun start(const std::string& program,
                const std::vector<std::string>& args,
                const RunOptions& options) {
    return runProgram(program, dir_.path(), args, {}, options);
  }
  std::string path(const std::string& name) const { return dir_ / name; }
  void write(const std::string& name, const std::string& bytes) const {
    writeFile(path(name), bytes);
  }
  std::string read(const std::string& name) const {
    return readFile(path(name));
  }
  bool exists(const std::string& name) const { return fileExists(path(name)); }

  // Creates `name` from `contents` with create mode; asserts success.
  void create(const std::string& name, const std::string& contents,
              const std::vector<std::string>& options) {
    write(name, contents);
    const ToolRun made = run(createArgs(options, name));
    ASSERT_EQ(made.status, 0) << made.out << made.err;
  }
  // Creates `name` as create mode makes `image` from it.
  void create(const std::string& name, const KnownImage& image) {
    create(name, image.contents, image.options);
  }
  // a.rom (type 2, 1.0.0.0R1, product P1, "abc", and `a` options more)
  // and b.rom (type 4, "abcde"), combined into the chain ab.rom.
  void createChainAB(const std::vector<std::string>& more = {}) {
    std::vector<std::string> a = {"-t2", "-v1.0.0.0R1", "-iP1"};
    a.insert(a.end(), more.begin(), more.end());
    create("a", "abc", a);
    create("b", "abcde", {"-t4"});
    ASSERT_EQ(run({"-c", "a.rom", "b.rom", "ab.rom"}).status, 0);
  }
  // The test-only key pair of examples/, as test.key and test.pub.
  void writeTestKeys() const {
    const std::string examples = std::string(ZORV_SOURCE_DIR) + "/examples/";
    write("test.key", readFile(examples + "test-only-signing.key"));
    write("test.pub", readFile(examples + "test-only-signing.pub"));
  }

 private:
  TempDir dir_;
};

// Expects one exact outcome of a run.
inline void expectRun(const ToolRun& run, const std::string& out,
                      const std::string& err, int status) {
  EXPECT_EQ(run.out, out);
  EXPECT_EQ(run.err, err);
  EXPECT_EQ(run.status, status);
}

}  // namespace zorv::test
