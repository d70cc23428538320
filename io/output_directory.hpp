// A directory that a run fills with files of its own: one the run makes, or
// one it finds empty. Where the file system has unnamed files, every file is
// written unnamed (in the directory, or beside it when it is still to be
// made) and gets its name, the directory first made, only when the run keeps
// them: a run that ends before that, by a failure, a signal or a file size
// limit, leaves nothing behind. Each unnamed file holds a descriptor until
// then; when the process may open no more, the files so far get their
// names at once (the directory made first), and from then on a failed run
// removes them as it does elsewhere, but a run killed meanwhile leaves them.
// Elsewhere every file is created new, never opened when its name is taken and
// never through a link, so nothing that was there is touched; a run that gives
// up removes the files it created and the directory it made.
#pragma once

#include <sys/types.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "io/error.hpp"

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
  static Status check(const std::string& path);

  // Takes the directory `path` when it is an empty directory, else makes it
  // (where files can be unnamed, only when they are kept).
  Status open(const std::string& path);

  // Creates the new file `name` in the directory for writing, with `mode`
  // less the umask. The descriptor is the caller's to close.
  Status create(const std::string& name, mode_t mode, int& fd);

  // The files and the directory stay: unnamed files get their names now,
  // with the signals that end a run held back meanwhile. On failure nothing
  // stays.
  Status keep();
  // Removes every file created, then the directory when open() made it.
  void discard();

  // `name` under the directory's path as the caller gave it.
  std::string pathOf(const std::string& name) const;

 private:
  // Gives the unnamed files their names in the directory open at fd_
  // (made first when still to be made), and lets go of their descriptors.
  Status nameFiles();
  // nameFiles() with the signals that end a run held back meanwhile.
  Status nameFilesWhole();
  // Creates an unnamed file and the descriptor kept of it.
  Status createUnnamed(mode_t mode, int& fd, int& kept);

  std::string path_;
  int fd_ = -1;
  bool made_ = false;
  std::vector<std::string> created_;
  // Unnamed files: `besideFd_` is where they are made (the directory, or
  // the one that will hold it when it is still to be made, `toMake_`);
  // `unnamed_` holds a descriptor of each file in `created_`.
  bool toMake_ = false;
  int besideFd_ = -1;
  std::vector<int> unnamed_;
  std::unordered_set<std::string> names_;  // of the unnamed files
};

}  // namespace zorv
