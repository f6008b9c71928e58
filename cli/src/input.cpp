// Bounded reading: nothing is read past a cap, and what was read is wiped when it goes.
#include "input.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "failure.h"
#include "orvel/constants.h"
#include "orvel/input.h"
#include "orvel/secret.h"
#include "terminal.h"

namespace orvel::tool {
namespace {

constexpr std::string_view VAULT_HINT =
    "orvel-vault: paste the vault, then press Ctrl-D at the start of a line to end it\n";

constexpr std::string_view NOT_A_VAULT =
    "not a vault: give a vault file (JSON), a recovery sheet or the text form";

}  // namespace

// Without a path, or with "-", standard input is read and left open at the end; a named file is
// opened, refused in the system's words when that fails, and marked owned only once open, so the
// destructor closes just a descriptor this object opened.
Input::Input(const std::optional<std::string>& path) {
  if (!path || *path == "-") {
    name_ = "standard input";
    fd_ = STDIN_FILENO;
    return;
  }
  name_ = *path;
  std::string why;
  fd_ = openForReading(*path, why);
  if (fd_ < 0) fail(why);
  owned_ = true;
}

Input::~Input() {
  if (owned_) ::close(fd_);
}

bool Input::isTerminal() const {
  return tool::isTerminal(fd_);
}

void Input::fail(std::string_view why) const {
  throw Failure{name_ + ": " + std::string(why)};
}

// A directory is refused with the system's text for EISDIR; pipes, terminals and devices announce
// nothing, so for them only the read loop enforces the cap.
std::optional<std::size_t> Input::announcedSize() const {
  struct stat info {};
  if (::fstat(fd_, &info) != 0) fail(std::strerror(errno));
  if (S_ISDIR(info.st_mode)) fail(std::strerror(EISDIR));
  if (!S_ISREG(info.st_mode)) return std::nullopt;
  return static_cast<std::size_t>(info.st_size);
}

// A read interrupted by a signal is retried; any other error ends the command through fail.
std::size_t Input::readSome(char* into, std::size_t size) const {
  for (;;) {
    const ssize_t n = ::read(fd_, into, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) fail(std::strerror(errno));
  }
}

void Buffer::wipe() {
  if (!text_.empty()) crypto::memzero(text_.data(), text_.size());
  text_.clear();
}

void Buffer::readAll(const Input& in, std::size_t cap, std::string_view tooLarge) {
  const std::optional<std::size_t> announced = in.announcedSize();
  if (announced && *announced > cap) in.fail(tooLarge);
  // One byte past the cap is enough to detect excess, since each read asks for at most what still
  // fits: with a cap of 10 and 10 bytes held, the next read asks for 1, and a byte got there makes
  // 11 and is refused. Reserving cap + 1 up front means append never reallocates.
  text_.reserve(cap + 1);
  char chunk[65536];
  try {
    for (;;) {
      const std::size_t got = in.readSome(chunk, std::min(sizeof chunk, cap + 1 - text_.size()));
      if (got == 0) break;
      text_.append(chunk, got);
      if (text_.size() > cap) in.fail(tooLarge);
    }
  } catch (...) {
    crypto::memzero(chunk, sizeof chunk);
    throw;
  }
  crypto::memzero(chunk, sizeof chunk);
}

void failAbout(const std::string& name, const VaultError& e) {
  throw Failure{name + ": " + e.message()};
}

VaultInput readVault(const std::optional<std::string>& path) {
  Input in(path);
  if (in.isTerminal()) (void)!::write(STDERR_FILENO, VAULT_HINT.data(), VAULT_HINT.size());
  Buffer input;
  // Reading stops one byte past the engine's cap, so no input costs more memory than that.
  input.readAll(in, MAX_VAULT_INPUT_BYTES, vaultInputTooLargeText());
  const std::string_view trimmed = trimEcmaWhiteSpace(input.view());
  if (trimmed.empty())
    in.fail("the input is empty: give a vault file (JSON), a recovery sheet or the text form");
  try {
    return {in.name(), parseVaultInput(input.view())};
  } catch (const VaultError& e) {
    // A BadInput error on input shaped like JSON gets the tool's own wording; every other refusal
    // keeps the engine's text after the input's name.
    if (e.code() == ErrorCode::BadInput && vaultInputFormOf(trimmed) == VaultInputForm::json)
      in.fail(NOT_A_VAULT);
    failAbout(in.name(), e);
  }
}

}  // namespace orvel::tool
