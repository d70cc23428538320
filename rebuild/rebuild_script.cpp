#include "rebuild/rebuild_script.hpp"

#include <algorithm>
#include <vector>

namespace zorv {
namespace {

// A shell word: as it is when it holds only characters that mean nothing
// to the shell, else quoted.
std::string shellWord(std::string_view text) {
  const bool plain =
      !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               (c >= '0' && c <= '9') ||
               std::string_view("-._/+=:,%@").find(c) != std::string_view::npos;
      });
  return plain ? std::string(text) : shellQuoted(text);
}

// `text` as comment lines of at most 76 characters.
std::string comment(const std::string& text) {
  std::string lines;
  std::string line = "#";
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(at, end - at);
    if (line.size() > 1 && line.size() + 1 + word.size() > 76) {
      lines += line + "\n";
      line = "#";
    }
    line += " " + word;
    at = end + 1;
  }
  return lines + line + "\n";
}

}  // namespace

std::string shellQuoted(std::string_view text) {
  std::string word = "'";
  for (const char c : text) {
    if (c == '\'') {
      word += "'\\''";
    } else {
      word += c;
    }
  }
  return word + "'";
}

std::string rebuildScript(const RebuildPlan& plan) {
  const std::size_t count = plan.contentsFiles.size();
  std::string what = count == 1
                         ? "an image"
                         : "a chain of " + std::to_string(count) + " images";
  std::string how = count == 1 ? "the image from its contents file"
                               : "each image from its contents file, then "
                                 "the chain";
  if (count > 3) how += " from its end (-c takes three images at most)";
  const std::vector<PaddingFile>& padding = plan.paddingFiles;
  if (padding.size() == 1) {
    how += ", then the padding after it (" + std::to_string(padding[0].bytes) +
           " bytes" +
           (padding[0].counted ? ", counted in the chain's lengths" : "") +
           ") from " + padding[0].name;
  } else if (padding.size() == 2) {
    how += ", then the padding after it: " + std::to_string(padding[0].bytes) +
           " bytes counted in the chain's lengths from " + padding[0].name +
           ", " + std::to_string(padding[1].bytes) +
           " bytes after the chain from " + padding[1].name;
  }
  std::string s =
      "#!/bin/sh\n" +
      comment("Rebuilds \"$output\" (below), " + what +
              ", byte for byte from the files beside this script with the "
              "zorv-makeimage found on PATH: " +
              how + ".") +
      "#\n" +
      comment(
          "Run it from any directory. It writes only beside itself and "
          "replaces \"$output\" only once the new file is whole. Put new "
          "contents in an image's file (" +
          plan.contentsFiles.back() +
          ", say) and run it again for a file with those contents. "
          "Written by zorv-checkimage --unpack.") +
      "set -eu\n"
      "\n"
      "output=" +
      shellQuoted(plan.output) +
      "\n"
      "\n"
      "# Beside this script (of dirname's output only its own newline is "
      "cut; a\n"
      "# relative name starts with ./, so that cd never takes - for the "
      "last\n"
      "# directory).\n"
      "unset CDPATH\n"
      "dir=$(dirname -- \"$0\" && echo .)\n"
      "dir=${dir%?.}\n"
      "case $dir in /*) ;; *) dir=./$dir ;; esac\n"
      "cd -- \"$dir\"\n"
      "\n"
      "# The files made on the way go, however the script ends.\n"
      "cleanup() {\n"
      "  rm -f --";
  for (const std::string& name : plan.scratchFiles)
    s += " " + shellQuoted(name);
  s += "\n"
       "}\n"
       "trap cleanup EXIT\n"
       "trap 'exit 1' HUP INT TERM\n"
       "\n";
  const auto target = [&](const std::string& name) {
    return name == plan.output ? std::string("\"$output\"") : shellQuoted(name);
  };
  for (const RebuildStep& step : plan.steps) {
    switch (step.kind) {
      case RebuildStep::Kind::Make: {
        const std::vector<std::string> args =
            makeImageArguments(step.options, step.inputs[0]);
        s += "zorv-makeimage";
        for (std::size_t i = 0; i < args.size(); ++i) {
          s += " " + (i == 1 ? shellQuoted(args[i]) : shellWord(args[i]));
        }
        s += "\n";
        break;
      }
      case RebuildStep::Kind::Combine:
        s += "zorv-makeimage -c";
        for (const std::string& input : step.inputs) {
          s += " " + shellQuoted(input);
        }
        s += " " + shellQuoted(step.output) + "\n";
        break;
      case RebuildStep::Kind::Append:
        s += "cat -- " + shellQuoted(step.inputs[0]) + " >> " +
             shellQuoted(step.output) + "\n";
        break;
      case RebuildStep::Kind::Rename:
        s += "mv -f -- " + shellQuoted(step.inputs[0]) + " " +
             target(step.output) + "\n";
        break;
    }
  }
  return s;
}

}  // namespace zorv
