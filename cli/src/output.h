// Where a command's result goes: standard output, or the file that --output names.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace orvel::tool {

// All of `bytes` to standard output. Throws Failure.
void writeAll(std::string_view bytes);

// The file that --output names, written by the same code as the window's save. The vault reaches
// it only whole: it is written beside the target under a temporary name, synced, and renamed into
// place, so a lock that fails or is interrupted leaves no file and never a part of one. Only a
// regular file is ever replaced, and an existing one only with `force`; a symbolic link is refused
// either way.
class OutputFile {
 public:
  OutputFile(std::string path, bool force) : path_(std::move(path)), force_(force) {}

  // Checked before the phrase is asked for, so that no work is wasted on a refused file; the
  // write checks again, since the file may appear while the key is derived.
  void refuseExisting() const;

  void write(std::string_view bytes) const;

 private:
  std::string path_;
  bool force_;
};

}  // namespace orvel::tool
