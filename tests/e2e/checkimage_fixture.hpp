// The fixture of zorv-checkimage's check and extraction end to end: the
// images a ("abc" with every option) and b ("abcde"), and the chains a, b
// and a, b, a that combine mode makes of them.
#pragma once

#include "cli_fixture.hpp"

namespace zorv::test {

class CheckImageTest : public CliTest {
 protected:
  void SetUp() override {
    create("a", kAbcAllOptions);
    create("b", kAbcdeType4);
    ASSERT_EQ(run({"-c", "a.rom", "b.rom", "ab.rom"}).status, 0);
    ASSERT_EQ(run({"-c", "a.rom", "b.rom", "a.rom", "aba.rom"}).status, 0);
  }
};

}  // namespace zorv::test
