// zorv_check against zorv-checkimage: the same document and text, byte for
// byte, from every kind of input; the failures with the program's message,
// errno and offset; NULL arguments; a progress callback that stops it.
#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "api_fixture.hpp"

namespace zorv::test {
namespace {

// Holds zorv_check to what zorv-checkimage gives for the same bytes. SetUp lays down three files
// for each test: a sound chain, a copy of it with one bit flipped, and 4096 bytes of 0xFF. Most
// tests build an input handle, pass it with options through checked(), and compare the returned
// Outcome with the exit code and output of a program run. The remaining tests cover refused NULL
// arguments and a progress callback, whose nonzero return ends the check without a result.
class CheckApiTest : public ApiTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(createChainAB());
    std::string bad = read("ab.rom");
    bad[300] ^= 1;
    write("bad.rom", bad);
    write("erased.bin", std::string(4096, '\xFF'));  // no image header
  }
};

TEST_F(CheckApiTest, EveryInputGivesTheProgramsReports) {
  for (const std::string name : {"ab.rom", "bad.rom", "erased.bin"}) {
    SCOPED_TRACE(name);
    const std::string file = path(name);
    // The program runs once for each report form, while a single library call further down has to
    // supply both.
    const ToolRun json = check({"--json", "--digest", file});
    const ToolRun text = check({"--digest", file});
    Owned<zorv_check_options> options(zorv_check_options_new());
    ASSERT_EQ(zorv_check_options_set_digest(options.get(), 1), ZORV_OK);
    const std::string bytes = read(name);
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The reader is declared before the inputs, so it is destroyed after the input handle made
    // from it.
    BytesReader reader{bytes};
    reader.piece = 7;  // pieces that fall anywhere
    // The vector is filled inside a lambda so that it can be const without an initializer list,
    // which would copy the handles out of its elements.
    const std::vector<std::pair<const char*, Owned<zorv_input>>> inputs = [&] {
      std::vector<std::pair<const char*, Owned<zorv_input>>> made;
      made.emplace_back("path", pathInput(name));
      made.emplace_back("fd", Owned<zorv_input>(zorv_input_fd(fd)));
      made.emplace_back("memory", Owned<zorv_input>(zorv_input_memory(
                                      bytes.data(), bytes.size())));
      made.emplace_back("reader", reader.input());
      return made;
    }();
    for (const auto& [kind, input] : inputs) {
      SCOPED_TRACE(kind);
      ASSERT_TRUE(input);
      // The document names the input as the program named its file.
      ASSERT_EQ(zorv_input_set_name(input.get(), file.c_str()), ZORV_OK);
      const Outcome outcome = checked(input.get(), options.get());
      // The library's status is compared directly with the program's exit code, so the two
      // numberings have to agree; a corrupt image, for one, is exit code 1 and ZORV_CORRUPT.
      EXPECT_EQ(outcome.status, json.status);
      EXPECT_EQ(zorv_result_status(outcome.result.get()), json.status);
      EXPECT_EQ(outcome.json(), json.out);
      EXPECT_EQ(outcome.text(), text.out);
      EXPECT_EQ(outcome.error, nullptr);
    }
    ::close(fd);
  }
}

TEST_F(CheckApiTest, InputsWithoutANameAreCalledDash) {
  const std::string bytes = read("ab.rom");
  Owned<zorv_input> input(zorv_input_memory(bytes.data(), bytes.size()));
  const Outcome outcome = checked(input.get());
  ASSERT_EQ(outcome.status, ZORV_OK);
  // The pattern takes in the line breaks, the indentation and the comma, so only a whole line of
  // the document can match, not a dash somewhere else.
  EXPECT_NE(outcome.json().find("\n  \"file\": \"-\",\n"), std::string::npos)
      << outcome.json();
}

TEST_F(CheckApiTest, OptionsAreThoseOfTheProgram) {
  writeTestKeys();
  // Signing comes first because the checks below are given a public key and need the signature
  // file beside ab.rom.
  ASSERT_EQ(check({"--quiet", "--sign", "test.key", path("ab.rom")}).status, 0);
  Owned<zorv_check_options> options(zorv_check_options_new());
  ASSERT_EQ(zorv_check_options_add_key(options.get(), path("test.pub").c_str()),
            ZORV_OK);
  ASSERT_EQ(zorv_check_options_set_expect(options.get(), "product", "P2"),
            ZORV_OK);
  ASSERT_EQ(zorv_check_options_set_expect(options.get(), "type", "2,4"),
            ZORV_OK);
  // Values the program refuses change nothing.
  EXPECT_EQ(zorv_check_options_set_expect(options.get(), "product", "P"),
            ZORV_E_USAGE);
  EXPECT_EQ(zorv_check_options_set_expect(options.get(), "colour", "red"),
            ZORV_E_USAGE);
  EXPECT_EQ(zorv_check_options_set_expect(options.get(), "min-version", "1.x"),
            ZORV_E_USAGE);
  const ToolRun json =
      check({"--json", "--key", path("test.pub"), "--expect-product", "P2",
             "--expect-type", "2,4", path("ab.rom")});
  // Without options ab.rom passes, so exit code 1 shows that the options had an effect. An
  // interface that dropped them would return ZORV_OK below.
  ASSERT_EQ(json.status, 1) << json.err;
  Owned<zorv_input> input = pathInput("ab.rom");
  const Outcome outcome = checked(input.get(), options.get());
  EXPECT_EQ(outcome.status, ZORV_CORRUPT);
  // Equal documents also show that the refused product "P" did not replace "P2", which was set
  // before it.
  EXPECT_EQ(outcome.json(), json.out);
}

TEST_F(CheckApiTest, FailuresCarryTheProgramsMessageErrnoAndOffset) {
  Owned<zorv_input> missing = pathInput("missing.rom");
  const Outcome unopened = checked(missing.get());
  EXPECT_EQ(unopened.status, ZORV_TROUBLE);
  EXPECT_EQ(unopened.result, nullptr);
  // The library's message leaves out the program name and the line break, so both are added before
  // comparing with the program's error output.
  EXPECT_EQ("zorv-checkimage: " + unopened.message() + "\n",
            check({path("missing.rom")}).err);
  EXPECT_EQ(zorv_error_errno(unopened.error.get()), ENOENT);
  // Opening failed before any byte was read, so there is no position to report and the offset is
  // -1.
  EXPECT_EQ(zorv_error_offset(unopened.error.get()), -1);
  EXPECT_EQ(zorv_error_code(unopened.error.get()), ZORV_TROUBLE);

  // A read callback that fails: its errno, at the offset it failed at.
  BytesReader reader{read("ab.rom")};
  reader.failAt = 200;
  reader.failWith = EACCES;
  Owned<zorv_input> failing = reader.input();
  const Outcome broken = checked(failing.get());
  EXPECT_EQ(broken.status, ZORV_TROUBLE);
  // No name was set on this input, so the message calls it '-'. The words after the colon are the
  // system's text for EACCES.
  EXPECT_EQ(broken.message(), "cannot read '-': Permission denied");
  EXPECT_EQ(zorv_error_errno(broken.error.get()), EACCES);
  EXPECT_EQ(zorv_error_offset(broken.error.get()), 200);

  // A folder: the read fails at offset 0, as the program says.
  Owned<zorv_input> folder(zorv_input_path(path("").c_str()));
  const Outcome directory = checked(folder.get());
  EXPECT_EQ(directory.status, ZORV_TROUBLE);
  EXPECT_EQ("zorv-checkimage: " + directory.message() + "\n",
            check({path("")}).err);
  // Opening a folder for reading succeeds on Linux and only the read fails. That is why the offset
  // here is 0, where the missing file above gives -1.
  EXPECT_EQ(zorv_error_errno(directory.error.get()), EISDIR);
  EXPECT_EQ(zorv_error_offset(directory.error.get()), 0);
}

TEST_F(CheckApiTest, NullArgumentsAreUsageErrors) {
  Owned<zorv_input> input = pathInput("ab.rom");
  zorv_result* result = nullptr;
  zorv_error* error = nullptr;
  // NULL options are allowed, so the missing input alone causes the refusal. The error handed back
  // belongs to the caller, who frees it.
  EXPECT_EQ(zorv_check(nullptr, nullptr, &result, &error), ZORV_E_USAGE);
  EXPECT_EQ(result, nullptr);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(zorv_error_code(error), ZORV_E_USAGE);
  zorv_error_free(error);
  // With nowhere to put a result or an error, the return value is the only report of the failure.
  EXPECT_EQ(zorv_check(input.get(), nullptr, nullptr, nullptr), ZORV_E_USAGE);
  EXPECT_EQ(zorv_input_path(nullptr), nullptr);
  EXPECT_EQ(zorv_input_path(""), nullptr);
  EXPECT_EQ(zorv_input_fd(-1), nullptr);
  EXPECT_EQ(zorv_input_memory(nullptr, 1), nullptr);
  EXPECT_EQ(zorv_input_reader(nullptr, nullptr), nullptr);
  EXPECT_EQ(zorv_input_set_name(input.get(), ""), ZORV_E_USAGE);
  EXPECT_EQ(zorv_check_options_add_key(nullptr, "k"), ZORV_E_USAGE);
  EXPECT_EQ(zorv_check_options_set_digest(nullptr, 1), ZORV_E_USAGE);
  EXPECT_EQ(zorv_result_json(nullptr, nullptr), nullptr);
  EXPECT_EQ(zorv_result_status(nullptr), ZORV_E_USAGE);
  // A NULL error reads as an empty string, not a null pointer, so callers may print or copy the
  // message without testing for it.
  EXPECT_STREQ(zorv_error_message(nullptr), "");
  EXPECT_EQ(zorv_error_offset(nullptr), -1);
  zorv_input_free(nullptr);
  zorv_result_free(nullptr);
  zorv_error_free(nullptr);
  // The refusals above left the input usable, and NULL for both the options and the error is
  // accepted in a good call.
  EXPECT_EQ(zorv_check(input.get(), nullptr, &result, nullptr), ZORV_OK);
  zorv_result_free(result);
}

// Progress callback state: it counts the calls, keeps the last total and asks for a stop once
// stopAt bytes are done. A stopAt of 0 would stop at the first call, because done is never below
// 0.
struct Stopper {
  unsigned long long stopAt = 0;
  unsigned calls = 0;
  unsigned long long lastTotal = 0;
  static int told(void* user, unsigned long long done,
                  unsigned long long total) {
    auto* self = static_cast<Stopper*>(user);
    ++self->calls;
    self->lastTotal = total;
    // Nonzero asks for a stop. With stopAt 1 the first call that reports any progress returns 1;
    // with ~0ull, the largest 64-bit value, a file of about 3 MiB never gets there.
    return done >= self->stopAt ? 1 : 0;
  }
};

TEST_F(CheckApiTest, AProgressCallbackIsToldAndMayStopTheCheck) {
  // A file of many pieces: 3 MiB of contents.
  create("big", std::string(3 << 20, 'x'), {"-t2"});
  const std::string size = std::to_string(read("big.rom").size());
  for (const unsigned long long stopAt : {~0ull, 1ull}) {
    SCOPED_TRACE(stopAt);
    Stopper stopper{stopAt};
    Owned<zorv_check_options> options(zorv_check_options_new());
    zorv_check_options_set_progress(options.get(), Stopper::told, &stopper);
    Owned<zorv_input> input = pathInput("big.rom");
    const Outcome outcome = checked(input.get(), options.get());
    EXPECT_GE(stopper.calls, 1u);
    // This holds for the stopped run as well, so the total handed to the callback is the whole
    // file size and not the amount read so far.
    EXPECT_EQ(std::to_string(stopper.lastTotal), size);
    if (stopAt == 1) {
      // A cancelled check gives no partial result, only an error that carries the same code as the
      // return value.
      EXPECT_EQ(outcome.status, ZORV_E_CANCELLED);
      EXPECT_EQ(outcome.result, nullptr);
      EXPECT_EQ(zorv_error_code(outcome.error.get()), ZORV_E_CANCELLED);
    } else {
      EXPECT_EQ(outcome.status, ZORV_OK);
    }
  }
}

}  // namespace
}  // namespace zorv::test
