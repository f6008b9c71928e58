// Whole files in and out, shared by the window's save and the tool's --output: a file is replaced
// only whole (a temporary file in the target's folder, flushed, then renamed over the target), and
// read only up to a bound. One implementation per system: posix_atomic_file.cpp and
// win32_atomic_file.cpp. Paths are UTF-8 on every system.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvel::files {

// What to do when something is already at the target.
enum class Existing {
  Refuse,   // keep it: the save fails with Failure::Kind::Exists, even if it appeared meanwhile
  Replace,  // replace it, if it is a regular file
};

// What to do with a symbolic link at the target. Windows follows none: a symbolic link or junction
// there is refused by name (with Existing::Refuse and Links::Refuse: "exists").
enum class Links {
  Follow,  // replace the file the link points to; the link stays
  Refuse,  // the link is what is at the target (with Existing::Refuse: "exists")
};

struct ReplaceOptions {
  Existing existing = Existing::Replace;
  Links links = Links::Follow;
  // Sleeps between the tries of the final swap while another program holds a file (Windows);
  // empty: the system's sleep. A test hands in its own.
  std::function<void(int milliseconds)> wait;
};

struct Failure {
  enum class Kind {
    Exists,    // Existing::Refuse and something is at the target
    NotAFile,  // the target is a folder, a pipe, a device, a link refused...: `reason` names it
    System,    // `reason` is the system's own words
  };
  Kind kind = Kind::System;
  std::string reason;
};

// Whether a save to `path` would be refused for what is there now: Exists or NotAFile, never a
// system error (those are for the save to report). For a caller that has slow work to do first;
// replaceFile checks again.
std::optional<Failure> refusedTarget(const std::string& path, const ReplaceOptions& options);

// Replaces the file at `path` with exactly `bytes`, or leaves whatever was there untouched and no
// temporary file behind, also when the process is ended by SIGINT, SIGTERM or SIGHUP meanwhile
// (POSIX). Only a regular file is ever replaced. The new file keeps an existing file's permissions
// (never a setuid or setgid bit) or gets those of any new file (the umask).
std::optional<Failure> replaceFile(const std::string& path, std::string_view bytes,
                                   const ReplaceOptions& options);

struct ReadResult {
  bool ok = false;
  std::string bytes;  // the whole file when ok
  std::string error;  // the file system's reason otherwise, or "not a regular file"
};

// Reads a whole regular file (not a folder, pipe or device, which could block), refusing one larger
// than `maxBytes` without reading it into memory.
ReadResult readFile(const std::string& path, std::size_t maxBytes);

// Whether `path` names a device wherever it is: on Windows a reserved name in any folder and with
// any extension ("aux.json", "NUL", "COM1.txt") or a "\\.\" path; never on POSIX. A reader refuses
// such a name without opening it, since reading some devices (AUX, a serial port) never ends.
bool namesDevice(const std::string& path);

// The refusal of a file larger than `maxBytes`, in the words readFile uses.
inline std::string tooLargeText(std::size_t maxBytes) {
  return "the file is larger than " + std::to_string(maxBytes >> 20) +
         " MiB, far more than any vault";
}

namespace testing {
// Called in a save after the temporary file is written and flushed, just before the swap; a test
// stops the save there. Not for use outside tests.
void setBeforeSwap(void (*hook)());
}  // namespace testing

}  // namespace orvel::files
