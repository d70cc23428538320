// A line typed on the controlling terminal, for a secret such as a key's
// passphrase: read from /dev/tty, not standard input, with echo off.
#pragma once

#include <optional>
#include <string>

namespace zorv {

// Writes `prompt` on /dev/tty and reads one line there with echo off (a
// newline is echoed in its place); the line without its line end (a
// carriage return before it is dropped too). None when there is no
// terminal, or when it ends before anything was typed.
std::optional<std::string> askOnTerminal(const char* prompt);

}  // namespace zorv
