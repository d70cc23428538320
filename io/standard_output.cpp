#include "io/standard_output.hpp"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <array>

namespace zorv {
namespace {

bool isNameOfDescriptorOne(const std::string& path) {
  static constexpr std::array<const char*, 4> kNames = {
      "/dev/stdout", "/dev/fd/1", "/proc/self/fd/1", "/proc/thread-self/fd/1"};
  for (const char* name : kNames) {
    if (path == name) return true;
  }
  return path == "/proc/" + std::to_string(getpid()) + "/fd/1";
}

}  // namespace

bool namesStandardOutput(const std::string& path) {
  if (isNameOfDescriptorOne(path)) return true;
  struct stat named {};
  struct stat opened {};
  if (fstat(STDOUT_FILENO, &opened) != 0 || stat(path.c_str(), &named) != 0) {
    return false;
  }
  // The null device takes any number of writers and keeps nothing: a map
  // sent there beside a report that goes there too loses nothing.
  if (S_ISCHR(opened.st_mode) && opened.st_rdev == makedev(1, 3)) return false;
  return named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

}  // namespace zorv
