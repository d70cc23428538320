// A directory that a run fills with files of its own: one the run makes, or
// one it finds empty. Every file is created new, never opened when its name
// is taken and never through a link, so nothing that was there is touched;
// a run that gives up removes the files it created and the directory it
// made.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "io/io_error.hpp"

namespace zorv {

class OutputDirectory {
 public:
  OutputDirectory() = default;
  OutputDirectory(const OutputDirectory&) = delete;
  OutputDirectory& operator=(const OutputDirectory&) = delete;
  // A directory neither kept nor discarded is discarded.
  ~OutputDirectory();

  // Whether `path` can take a run's files, changing nothing: a name not
  // taken yet, or an empty directory (through a link too). ENOTDIR for
  // anything that is not a directory, ENOTEMPTY for a directory that holds
  // anything.
  static IoStatus check(const std::string& path);

  // Makes the directory `path`, or takes it when it is an empty directory.
  IoStatus open(const std::string& path);

  // Creates the new file `name` in the directory for writing, with `mode`
  // less the umask. The descriptor is the caller's to close.
  IoStatus create(const std::string& name, mode_t mode, int& fd);

  // The files and the directory stay.
  void keep();
  // Removes every file created, then the directory when open() made it.
  void discard();

  // `name` under the directory's path as the caller gave it.
  std::string pathOf(const std::string& name) const;

 private:
  std::string path_;
  int fd_ = -1;
  bool made_ = false;
  std::vector<std::string> created_;
};

}  // namespace zorv
