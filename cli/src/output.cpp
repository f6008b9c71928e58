// Standard output written whole, and the output file through the shared file code.
#include "output.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "failure.h"
#include "platform/atomic_file.h"

namespace orvel::tool {
namespace {

files::ReplaceOptions optionsFor(bool force) {
  return {force ? files::Existing::Replace : files::Existing::Refuse, files::Links::Refuse, {}};
}

// A refusal of the file system's, about the output file, as the tool words it.
void failOn(const std::string& path, const std::optional<files::Failure>& failure) {
  if (!failure) return;
  if (failure->kind == files::Failure::Kind::Exists)
    throw Failure{path + ": the file exists; add --force to replace it"};
  throw Failure{path + ": " + failure->reason};
}

}  // namespace

void writeAll(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw Failure{std::string("standard output: ") + std::strerror(errno)};
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void OutputFile::refuseExisting() const {
  failOn(path_, files::refusedTarget(path_, optionsFor(force_)));
}

void OutputFile::write(std::string_view bytes) const {
  failOn(path_, files::replaceFile(path_, bytes, optionsFor(force_)));
}

}  // namespace orvel::tool
