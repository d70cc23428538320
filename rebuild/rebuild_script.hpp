// The shell script that --unpack leaves beside the parts of a chain: it
// runs the rebuild plan's steps with zorv-makeimage, in its own directory.
#pragma once

#include <string>
#include <string_view>

#include "rebuild/rebuild_plan.hpp"

namespace zorv {

// The POSIX sh script that runs the plan's steps in its own directory.
std::string rebuildScript(const RebuildPlan& plan);

// `text` as one shell word in single quotes, each ' written as '\''.
std::string shellQuoted(std::string_view text);

}  // namespace zorv
