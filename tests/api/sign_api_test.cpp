// zorv_sign and zorv_verify against --sign and --key, and two threads
// checking and signing with handles of their own at the same time.
#include <string>
#include <thread>
#include <vector>

#include "api_fixture.hpp"

namespace zorv::test {
namespace {

// Checks signing and verifying through the library against the program, using a sound chain and a
// key pair written before each test. Signatures made on one side are verified on the other, from a
// file beside the image or from memory. Further tests cover altered images, absent signatures,
// unreadable keys and corrupt chains. The last test runs checks and signatures in four threads
// that share only read-only data and result slots.
class SignApiTest : public ApiTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(createChainAB());
    writeTestKeys();
  }
  // Verifies with the test public key. The message is copied before its error is freed, and on
  // success it becomes an empty string, because the message of a NULL error is empty.
  zorv_status verify(const zorv_input* image, const zorv_input* signature,
                     std::string* message = nullptr) const {
    zorv_error* error = nullptr;
    const zorv_status status =
        zorv_verify(image, path("test.pub").c_str(), signature, &error);
    if (message != nullptr) *message = zorv_error_message(error);
    zorv_error_free(error);
    return status;
  }
};

TEST_F(SignApiTest, SignaturesHoldAsTheProgramChecksThem) {
  const std::string key = path("test.key");
  Owned<zorv_input> image = pathInput("ab.rom");
  // To IMAGE.minisig, as --sign writes it: the program's check holds.
  EXPECT_EQ(zorv_sign(image.get(), key.c_str(), nullptr, nullptr, nullptr),
            ZORV_OK);
  EXPECT_EQ(check({"--quiet", "--key", "test.pub", "ab.rom"}).status, 0);
  // A null signature makes the library look for ab.rom.minisig beside the image, the file the call
  // above just wrote.
  EXPECT_EQ(verify(image.get(), nullptr), ZORV_OK);
  // To a write callback, from memory: the same signature file (signatures
  // of one key over one file are the same bytes).
  const std::string bytes = read("ab.rom");
  Owned<zorv_input> memory(zorv_input_memory(bytes.data(), bytes.size()));
  StringWriter writer;
  Owned<zorv_output> out = writer.output();
  EXPECT_EQ(zorv_sign(memory.get(), key.c_str(), nullptr, out.get(), nullptr),
            ZORV_OK);
  EXPECT_EQ(writer.taken, read("ab.rom.minisig"));
  Owned<zorv_input> signature(
      zorv_input_memory(writer.taken.data(), writer.taken.size()));
  EXPECT_EQ(verify(memory.get(), signature.get()), ZORV_OK);

  // Another file: the program's reason.
  std::string other = bytes;
  // Only the last byte changes, so the length stays the same and the mismatch has to be found from
  // the contents.
  other.back() ^= 1;
  write("other.rom", other);
  Owned<zorv_input> changed = pathInput("other.rom");
  std::string why;
  EXPECT_EQ(verify(changed.get(), signature.get(), &why), ZORV_CORRUPT);
  EXPECT_NE(why.find("does not match"), std::string::npos) << why;
  // No signature at all, and a key that cannot be read.
  EXPECT_EQ(verify(changed.get(), nullptr, &why), ZORV_CORRUPT);
  // Nothing was ever signed as other.rom, so its signature file does not exist. That counts as
  // ZORV_CORRUPT, while an unreadable key, next, is ZORV_TROUBLE.
  EXPECT_NE(why.find("other.rom.minisig"), std::string::npos) << why;
  zorv_error* error = nullptr;
  // The image has a good signature from above, so the key file is the only thing that can fail.
  EXPECT_EQ(
      zorv_verify(image.get(), path("nokey.pub").c_str(), nullptr, &error),
      ZORV_TROUBLE);
  EXPECT_NE(std::string(zorv_error_message(error)).find("nokey.pub"),
            std::string::npos);
  zorv_error_free(error);
}

TEST_F(SignApiTest, ACorruptChainIsNotSigned) {
  std::string bad = read("ab.rom");
  bad[300] ^= 1;
  write("bad.rom", bad);
  Owned<zorv_input> image = pathInput("bad.rom");
  zorv_error* error = nullptr;
  EXPECT_EQ(zorv_sign(image.get(), path("test.key").c_str(), nullptr, nullptr,
                      &error),
            ZORV_CORRUPT);
  EXPECT_EQ("zorv-checkimage: " + std::string(zorv_error_message(error)) + "\n",
            check({"--sign", path("test.key"), path("bad.rom")}).err);
  zorv_error_free(error);
  // The refusal must come without leaving a signature file behind.
  EXPECT_FALSE(exists("bad.rom.minisig"));
  EXPECT_EQ(zorv_sign(nullptr, "k", nullptr, nullptr, nullptr), ZORV_E_USAGE);
  EXPECT_EQ(zorv_sign(image.get(), nullptr, nullptr, nullptr, nullptr),
            ZORV_E_USAGE);
}

TEST_F(SignApiTest, ThreadsWithHandlesOfTheirOwnDoNotMeet) {
  const ToolRun program = check({"--json", "--digest", path("ab.rom")});
  const std::string bytes = read("ab.rom");
  // Both vectors get their full size before any thread starts and are not resized later. Each
  // thread writes only its own element, so no lock is needed.
  std::vector<std::string> documents(4);
  // Starting from ZORV_TROUBLE means that a slot no thread has written fails the test.
  std::vector<zorv_status> signedAs(4, ZORV_TROUBLE);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < documents.size(); ++i) {
    // The index is captured by value because the loop changes it while the threads run; everything
    // else is shared by reference.
    threads.emplace_back([&, i] {
      for (int round = 0; round < 20; ++round) {
        // Every handle is made and freed inside the round, so none passes between threads. Four
        // threads of 20 rounds make 80 checks and 80 signatures.
        BytesReader reader{bytes};
        Owned<zorv_input> input = reader.input();
        zorv_input_set_name(input.get(), path("ab.rom").c_str());
        Owned<zorv_check_options> options(zorv_check_options_new());
        zorv_check_options_set_digest(options.get(), 1);
        const Outcome outcome = checked(input.get(), options.get());
        if (round == 0 || outcome.json() != documents[i]) {
          documents[i] = outcome.json();
        }
        StringWriter writer;
        Owned<zorv_output> out = writer.output();
        Owned<zorv_input> memory(zorv_input_memory(bytes.data(), bytes.size()));
        signedAs[i] = zorv_sign(memory.get(), path("test.key").c_str(), nullptr,
                                out.get(), nullptr);
      }
    });
  }
  // Joining comes before the results are read, so every write is finished and visible. A thread
  // destroyed while still joinable would also end the process.
  for (std::thread& thread : threads) thread.join();
  for (std::size_t i = 0; i < documents.size(); ++i) {
    EXPECT_EQ(documents[i], program.out);
    EXPECT_EQ(signedAs[i], ZORV_OK);
  }
}

}  // namespace
}  // namespace zorv::test
