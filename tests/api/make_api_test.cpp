// zorv_create, zorv_combine and zorv_dump against zorv-makeimage: the same
// image, chain, report lines and messages, into a path and into a write
// callback, from a path and from memory.
#include <unistd.h>

#include <string>
#include <vector>

#include "api_fixture.hpp"

namespace zorv::test {
namespace {

// Compares the library's create, combine and dump calls with runs of zorv-makeimage over the same
// files. Each test first takes the program's image or text as the reference, then repeats the work
// through handles and expects identical bytes. Sources come from paths and from memory, and output
// goes to a path, to a StringWriter, or to a name derived from the source. The failure cases
// separate a source that cannot be read from settings or arguments that are refused.
class MakeApiTest : public ApiTest {
 protected:
  static Owned<zorv_create_options> settings() {
    Owned<zorv_create_options> options(zorv_create_options_new());
    EXPECT_EQ(zorv_create_options_set_type(options.get(), 2), ZORV_OK);
    EXPECT_EQ(zorv_create_options_set_version(options.get(), "1.0.0.0R1"),
              ZORV_OK);
    EXPECT_EQ(zorv_create_options_set_product(options.get(), "P1"), ZORV_OK);
    EXPECT_EQ(zorv_create_options_set_load_address(options.get(), 0x23f00000),
              ZORV_OK);
    EXPECT_EQ(zorv_create_options_set_image_partition(options.get(), 64),
              ZORV_OK);
    return options;
  }
};

TEST_F(MakeApiTest, CreateMakesTheProgramsImageAndReport) {
  write("fw.bin", std::string(70000, 'z'));
  const ToolRun program =
      run({"-t2", "fw.bin", "-v1.0.0.0R1", "-iP1", "-r0x23f00000", "-pimg64"});
  ASSERT_EQ(program.status, 0) << program.err;
  const std::string image = read("fw.rom");
  // The program's image is removed so that the fw.rom read back below can only be the one the
  // library wrote.
  ASSERT_EQ(::unlink(path("fw.rom").c_str()), 0);
  const Owned<zorv_create_options> options = settings();
  {
    // From a path to the name the program gives it.
    Owned<zorv_input> source = pathInput("fw.bin");
    StringWriter report;
    Owned<zorv_output> lines = report.output();
    // A null output makes the library derive the name from the source path: fw.bin becomes fw.rom
    // in the same folder.
    EXPECT_EQ(
        zorv_create(source.get(), options.get(), nullptr, lines.get(), nullptr),
        ZORV_OK);
    EXPECT_EQ(read("fw.rom"), image);
    EXPECT_EQ(report.taken, program.out);
  }
  {
    // From memory to a write callback, and to a path.
    const std::string bytes = read("fw.bin");
    // The same options serve all three calls, so creating an image does not use them up.
    Owned<zorv_input> source(zorv_input_memory(bytes.data(), bytes.size()));
    StringWriter writer;
    Owned<zorv_output> out = writer.output();
    EXPECT_EQ(
        zorv_create(source.get(), options.get(), out.get(), nullptr, nullptr),
        ZORV_OK);
    EXPECT_EQ(writer.taken, image);
    Owned<zorv_output> file(zorv_output_path(path("other.rom").c_str()));
    EXPECT_EQ(
        zorv_create(source.get(), options.get(), file.get(), nullptr, nullptr),
        ZORV_OK);
    EXPECT_EQ(read("other.rom"), image);
  }
}

TEST_F(MakeApiTest, CreateFailsWithTheProgramsMessage) {
  const Owned<zorv_create_options> options = settings();
  Owned<zorv_input> missing = pathInput("missing.bin");
  zorv_error* error = nullptr;
  EXPECT_EQ(zorv_create(missing.get(), options.get(), nullptr, nullptr, &error),
            ZORV_TROUBLE);
  // Unlike zorv-checkimage, this program prints its message without a name in front, so only the
  // line break is added.
  EXPECT_EQ(std::string(zorv_error_message(error)) + "\n",
            run({"-t2", path("missing.bin")}).err);
  zorv_error_free(error);
  // Settings the program refuses, and a source without a name and no
  // output.
  Owned<zorv_create_options> none(zorv_create_options_new());
  EXPECT_EQ(zorv_create_options_set_type(none.get(), 16), ZORV_E_USAGE);
  EXPECT_EQ(zorv_create_options_set_version(none.get(), "1.0.0.0X1"),
            ZORV_E_USAGE);
  EXPECT_EQ(zorv_create_options_set_product(none.get(), "P"), ZORV_E_USAGE);
  EXPECT_EQ(zorv_create_options_set_load_address(none.get(), 0), ZORV_E_USAGE);
  // Every setting on these options was refused, so they are still without a type. The source is
  // missing too, yet the answer is ZORV_E_USAGE and not ZORV_TROUBLE: unusable settings win over
  // an unreadable source.
  EXPECT_EQ(zorv_create(missing.get(), none.get(), nullptr, nullptr, nullptr),
            ZORV_E_USAGE);
  Owned<zorv_input> memory(zorv_input_memory("abc", 3));
  // The options are good here. What is lacking is a name, since bytes in memory offer none from
  // which to derive an output path.
  EXPECT_EQ(zorv_create(memory.get(), options.get(), nullptr, nullptr, nullptr),
            ZORV_E_USAGE);
}

TEST_F(MakeApiTest, CombineAndDumpAreThePrograms) {
  create("a", "abc", {"-t2", "-v1.0.0.0R1", "-iP1"});
  create("b", "abcde", {"-t4"});
  const ToolRun combined = run({"-c", "a.rom", "b.rom", "ab.rom"});
  ASSERT_EQ(combined.status, 0);
  const std::string chain = read("ab.rom");
  const std::string b = read("b.rom");
  Owned<zorv_input> first = pathInput("a.rom");
  Owned<zorv_input> second(zorv_input_memory(b.data(), b.size()));
  // The array only borrows the handles; first and second keep ownership and must outlive each call
  // that uses it. One input is a path and the other is memory, so a chain may mix kinds.
  const zorv_input* const inputs[] = {first.get(), second.get()};
  StringWriter writer;
  Owned<zorv_output> out = writer.output();
  StringWriter report;
  Owned<zorv_output> lines = report.output();
  EXPECT_EQ(zorv_combine(inputs, 2, out.get(), lines.get(), nullptr), ZORV_OK);
  EXPECT_EQ(writer.taken, chain);
  EXPECT_EQ(report.taken, combined.out);
  Owned<zorv_output> file(zorv_output_path(path("again.rom").c_str()));
  // The same two inputs are combined a second time and give the whole chain again, so a call does
  // not leave them spent.
  EXPECT_EQ(zorv_combine(inputs, 2, file.get(), nullptr, nullptr), ZORV_OK);
  EXPECT_EQ(read("again.rom"), chain);
  // A single image is refused even though the input and the output are both good.
  EXPECT_EQ(zorv_combine(inputs, 1, file.get(), nullptr, nullptr),
            ZORV_E_USAGE);

  const ToolRun dumped = run({"-d", "ab.rom"});
  std::vector<Owned<zorv_input>> images;
  images.push_back(pathInput("ab.rom"));
  images.emplace_back(zorv_input_memory(chain.data(), chain.size()));
  for (const Owned<zorv_input>& image : images) {
    StringWriter dump;
    Owned<zorv_output> to = dump.output();
    EXPECT_EQ(zorv_dump(image.get(), to.get(), nullptr), ZORV_OK);
    // One reference serves both inputs, so the dump must not depend on whether the image came from
    // a path or from memory.
    EXPECT_EQ(dump.taken, dumped.out);
  }
  EXPECT_EQ(zorv_dump(first.get(), nullptr, nullptr), ZORV_E_USAGE);
}

}  // namespace
}  // namespace zorv::test
