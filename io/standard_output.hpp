// Which output names are standard output under another name: the one test
// that every output of both programs makes before it opens anything, so
// that a name of descriptor 1 is either written through descriptor 1 (as
// "-" is) or refused, never opened again and emptied.
#pragma once

#include <string>

namespace zorv {

// True when `path` is standard output by another name: one of the names
// the system gives descriptor 1 (/dev/stdout, /dev/fd/1, /proc/self/fd/1,
// /proc/thread-self/fd/1, /proc/PID/fd/1 of this process), which hold even
// where /proc is not mounted, or any path whose file (links followed) has
// the device and inode of the file open at descriptor 1, such as the file
// the shell redirected standard output into, unless that file is the null
// device, which loses nothing to two writers. "-" is no such name: the
// outputs that take it for standard output say so themselves.
bool namesStandardOutput(const std::string& path);

}  // namespace zorv
