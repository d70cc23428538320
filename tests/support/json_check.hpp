// Validation of zorv-checkimage's JSON documents against the schema that
// ships with it, by the JSON Schema library of the system's python3.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "test_support.hpp"

namespace zorv::test {

// Expects `document` to be valid against the schema; `scratch` is a
// directory for the document's file.
inline void expectValidReport(const std::string& scratch,
                              const std::string& document) {
  writeFile(scratch + "/document.json", document);
  const ToolRun validated =
      runProgram(ZORV_PYTHON, scratch,
                 {ZORV_SOURCE_DIR "/tests/support/validate_json.py",
                  ZORV_SOURCE_DIR "/schema/zorv-checkimage-report.schema.json",
                  "document.json"});
  EXPECT_EQ(validated.status, 0) << validated.out << validated.err;
}

}  // namespace zorv::test
