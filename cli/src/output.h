// Where a command's result goes: standard output, or the file that --output names.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace orvel::tool {

// All of `bytes` to standard output. Throws Failure.
void writeAll(std::string_view bytes);

// Why an existing output file is refused.
constexpr std::string_view OUTPUT_EXISTS = "the file exists; add --force to replace it";

// The file that --output names. The vault reaches it only whole: it is written beside the
// target under a temporary name, flushed, and renamed into place, so a lock that fails or is
// interrupted leaves no file and never a part of one. An existing file is kept unless `force`.
class OutputFile {
 public:
  OutputFile(std::string path, bool force) : path_(std::move(path)), force_(force) {}

  // Checked before the phrase is asked for, so that no work is wasted on a refused file; the
  // move into place checks again, since the file may appear while the key is derived.
  void refuseExisting() const;

  void write(std::string_view bytes) const;

 private:
  [[noreturn]] void fail(std::string_view why) const;

  std::string path_;
  bool force_;
};

}  // namespace orvel::tool
