// orvel-vault: locks, opens and inspects vaults from a terminal or a script, over the same engine
// as the window. Owns only I/O: arguments, bounded reads, the phrase prompt and the progress
// spinner.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#include <shellapi.h>
#else
#include <sys/prctl.h>
#include <sys/resource.h>
#include <termios.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "orvel/codec.h"
#include "orvel/constants.h"
#include "orvel/error.h"
#include "orvel/estimate.h"
#include "orvel/estimate_words.h"
#include "orvel/input.h"
#include "orvel/json.h"
#include "orvel/recovery_sheet.h"
#include "orvel/secret.h"
#include "orvel/selftest.h"
#include "orvel/strength.h"
#include "orvel/vault.h"

#ifndef ORVEL_TOOL_VERSION
#define ORVEL_TOOL_VERSION "unknown"
#endif

namespace orvel::tool {
namespace {

// --- the system -------------------------------------------------------------------------------

#ifdef _WIN32
// Paths and arguments are UTF-8 inside the tool and UTF-16 at the system's edge. Every stream is
// binary: an opened message goes out byte for byte, with no CR put before its LFs.
constexpr int OPEN_FLAGS = O_BINARY | O_NOINHERIT;

std::wstring widen(std::string_view text) {
  if (text.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                    static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0)
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                        wide.data(), n);
  return wide;
}

std::string narrow(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                    nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0)
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), n,
                        nullptr, nullptr);
  return text;
}

int openForReading(const std::string& path) {
  const int fd = ::_wopen(widen(path).c_str(), O_RDONLY | OPEN_FLAGS);
  // Windows will not open a folder as a file; say what it is, as elsewhere.
  if (fd < 0 && errno == EACCES) {
    const DWORD attributes = GetFileAttributesW(widen(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
      errno = EISDIR;
  }
  return fd;
}

// A console, not a file or a pipe; the NUL device is a character device but no terminal.
bool isTerminal(int fd) {
  DWORD mode = 0;
  return GetConsoleMode(reinterpret_cast<HANDLE>(::_get_osfhandle(fd)), &mode) != 0;
}
#else
constexpr int OPEN_FLAGS = O_CLOEXEC | O_NOCTTY;

int openForReading(const std::string& path) {
  return ::open(path.c_str(), O_RDONLY | OPEN_FLAGS);
}

bool isTerminal(int fd) {
  return ::isatty(fd) == 1;
}
#endif

// A phrase, typed or in a file, is at most this many bytes (a byte-order mark and the line end
// not counted). Only the first line of a phrase file is read, and never more than this of it.
constexpr std::size_t MAX_PHRASE_BYTES = 1024;

// --- texts ------------------------------------------------------------------------------------

constexpr std::string_view HELP =
    "usage: orvel-vault COMMAND [OPTION]... [INPUT]\n"
    "\n"
    "Locks a text message under a secret phrase into a vault, and opens it again. A vault is a\n"
    "vault file, a recovery sheet or the one-line text form, the same as the window's.\n"
    "\n"
    "Commands:\n"
    "  lock       lock a message into a vault, written to standard output\n"
    "  open       open a vault; the message goes to standard output\n"
    "  inspect    describe a vault and check it as far as that needs no phrase\n"
    "  selftest   run the engine's self-test\n"
    "  help       show this help, or a command's: orvel-vault help COMMAND\n"
    "\n"
    "INPUT is a file; without it, or when it is -, standard input is read.\n"
    "The phrase is never an argument: it is typed at the terminal without echo, or is the first\n"
    "line of --passphrase-file FILE.\n"
    "\n"
    "Exit status: 0 success; 1 the operation failed (bad input, bad vault, wrong phrase, weak\n"
    "phrase); 2 usage error.\n"
    "\n"
    "orvel-vault COMMAND --help shows a command's options; orvel-vault --version the version;\n"
    "the manual page is orvel-vault(1).\n";

constexpr std::string_view LOCK_HELP =
    "usage: orvel-vault lock [--mode self|share] [--preset quick|strong|vault]\n"
    "                        [--format file|sheet|text] [--passphrase-file FILE | --generate]\n"
    "                        [--accept-guessable-phrase] [-o FILE [--force]] [INPUT]\n"
    "\n"
    "Locks the message in INPUT (UTF-8 text, at most 256 KiB) and writes the vault to standard\n"
    "output, or to FILE. A message typed at the terminal ends with Ctrl-D at the start of a line.\n"
    "\n"
    "  --mode self|share            who the vault is for (default: self)\n"
    "  --preset quick|strong|vault  key derivation cost, about 1, 4 or 7 seconds (default: "
    "strong)\n"
    "  --format file|sheet|text     vault file (default), recovery sheet or one-line text form\n"
    "  --passphrase-file FILE       the phrase is the first line of FILE\n"
    "  --generate                   make a phrase of four random words and two digits, show\n"
    "                               it on standard error and lock with it\n"
    "  --accept-guessable-phrase    lock with a phrase that is easy to guess without asking\n"
    "  -o, --output FILE            write the vault to FILE, only once the lock has succeeded;\n"
    "                               an existing FILE is refused\n"
    "  --force                      with --output, replace an existing FILE\n"
    "  -h, --help                   show this help\n"
    "\n"
    "Otherwise the phrase is typed twice at the terminal. A weak phrase is refused. A phrase\n"
    "that is easy to guess is named as such on standard error, and used only if you answer y\n"
    "to \"Lock anyway?\" at the terminal, or with --accept-guessable-phrase.\n";

constexpr std::string_view OPEN_HELP =
    "usage: orvel-vault open [--passphrase-file FILE] [INPUT]\n"
    "\n"
    "Opens the vault in INPUT (a vault file, a recovery sheet or the text form, at most 32 MiB)\n"
    "and writes the message to standard output exactly as it was locked. The vault is checked\n"
    "before the phrase is asked for.\n"
    "\n"
    "  --passphrase-file FILE  the phrase is the first line of FILE\n"
    "  -h, --help              show this help\n"
    "\n"
    "Otherwise the phrase is typed at the terminal.\n";

constexpr std::string_view INSPECT_HELP =
    "usage: orvel-vault inspect [--json] [INPUT]\n"
    "\n"
    "Describes the vault in INPUT without its phrase: layout, version, created_at, mode, lock\n"
    "preset, message size, envelope ID, and whether it passes every check that opening makes\n"
    "before it needs the phrase. Exits with status 1 when it does not.\n"
    "\n"
    "  --json      the description as JSON\n"
    "  -h, --help  show this help\n";

constexpr std::string_view SELFTEST_HELP =
    "usage: orvel-vault selftest\n"
    "\n"
    "Runs the engine's self-test: locks and opens a vault of each layout with the quick preset.\n"
    "\n"
    "  -h, --help  show this help\n";

constexpr std::string_view MESSAGE_HINT =
    "orvel-vault: type the message, then press Ctrl-D at the start of a line to end it\n";
constexpr std::string_view VAULT_HINT =
    "orvel-vault: paste the vault, then press Ctrl-D at the start of a line to end it\n";

std::optional<std::string_view> helpFor(std::string_view command) {
  if (command == "lock") return LOCK_HELP;
  if (command == "open") return OPEN_HELP;
  if (command == "inspect") return INSPECT_HELP;
  if (command == "selftest") return SELFTEST_HELP;
  return std::nullopt;
}

// A mistake on the command line: exit status 2.
struct UsageError {
  std::string message;
};

// The tool's own refusal of an input, in its own words: exit status 1. The engine's refusals
// arrive as VaultError with their text unchanged.
struct Failure {
  std::string message;
};

// --- text shown at a terminal ---------------------------------------------------------------

// Text from a vault (or a file name) as a terminal may show it: every C0 control, DEL and every C1
// control (U+0080..U+009F) written as a visible escape, so that no input can move the cursor,
// retitle the window or paint a line of its own. `keepLines` lets newline and tab through, for a
// message whose lines are its own.
std::string terminalSafe(std::string_view text, bool keepLines = false) {
  static constexpr char HEX[] = "0123456789abcdef";
  // Room for the worst case (four characters a byte), so that the text, an opened message's
  // included, is never left behind in a buffer outgrown on the way.
  std::string out;
  out.reserve(4 * text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) {
      if (keepLines && (c == '\n' || c == '\t')) {
        out += static_cast<char>(c);
      } else {
        out += "\\x";
        out += HEX[c >> 4];
        out += HEX[c & 0xF];
      }
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0 &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80) {
      const auto unit = static_cast<unsigned char>(text[++i]);
      out += "\\u00";
      out += HEX[unit >> 4];
      out += HEX[unit & 0xF];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// --- bounded reading --------------------------------------------------------------------------

// An input named as messages name it: its path, or "standard input".
class Input {
 public:
  explicit Input(const std::optional<std::string>& path) {
    if (!path || *path == "-") {
      name_ = "standard input";
      fd_ = STDIN_FILENO;
      return;
    }
    name_ = *path;
    fd_ = openForReading(*path);
    if (fd_ < 0) fail(std::strerror(errno));
    owned_ = true;
  }
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;
  ~Input() {
    if (owned_) ::close(fd_);
  }

  const std::string& name() const { return name_; }
  bool isTerminal() const { return tool::isTerminal(fd_); }

  [[noreturn]] void fail(std::string_view why) const {
    throw Failure{name_ + ": " + std::string(why)};
  }

  // The size a regular file announces, so that a file far over a cap is refused unread;
  // nothing for pipes, terminals and devices. A directory is refused here.
  std::optional<std::size_t> announcedSize() const {
    struct stat info {};
    if (::fstat(fd_, &info) != 0) fail(std::strerror(errno));
    if (S_ISDIR(info.st_mode)) fail(std::strerror(EISDIR));
    if (!S_ISREG(info.st_mode)) return std::nullopt;
    return static_cast<std::size_t>(info.st_size);
  }

  // What one read gives, at most `size` bytes; 0 only at the end of the input.
  std::size_t readSome(char* into, std::size_t size) const {
    for (;;) {
      const ssize_t n = ::read(fd_, into, size);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) fail(std::strerror(errno));
    }
  }

 private:
  std::string name_;
  int fd_ = -1;
  bool owned_ = false;
};

// Bytes read from an input, wiped when they go. Its storage is reserved once, for the cap, so
// growing never leaves a copy behind; pages that are never written cost no memory.
class Buffer {
 public:
  Buffer() = default;
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  ~Buffer() { wipe(); }
  std::string_view view() const { return text_; }
  void wipe() {
    if (!text_.empty()) crypto::memzero(text_.data(), text_.size());
    text_.clear();
  }

  // The whole input, refused with `tooLarge` as soon as it is known to exceed `cap` bytes: by
  // the size a file announces, else after reading one byte more than the cap.
  void readAll(const Input& in, std::size_t cap, std::string_view tooLarge) {
    const std::optional<std::size_t> announced = in.announcedSize();
    if (announced && *announced > cap) in.fail(tooLarge);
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

 private:
  std::string text_;
};

// An engine refusal about a named input: the input's name, then the engine's words.
[[noreturn]] void failAbout(const std::string& name, const VaultError& e) {
  throw Failure{name + ": " + e.message()};
}

// A vault document and the name of the input it came from, for the messages about it.
struct VaultInput {
  std::string name;
  Json vault;
};

constexpr std::string_view NOT_A_VAULT =
    "not a vault: give a vault file (JSON), a recovery sheet or the text form";

// The vault document from any of its input forms. The engine's words for input it cannot read
// speak to someone at the window ("Paste a vault first"); here the refusal is chosen by the
// error's code and the form of the input, never by the engine's text.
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
    if (e.code() == ErrorCode::BadInput && vaultInputFormOf(trimmed) == VaultInputForm::json)
      in.fail(NOT_A_VAULT);
    failAbout(in.name(), e);
  }
}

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

// The file that --output names. The vault reaches it only whole: it is written beside the
// target under a temporary name, flushed, and renamed into place, so a lock that fails or is
// interrupted leaves no file and never a part of one. An existing file is kept unless `force`.
class OutputFile {
 public:
  OutputFile(std::string path, bool force) : path_(std::move(path)), force_(force) {}

#ifdef _WIN32
  // Checked before the phrase is asked for, so that no work is wasted on a refused file; the
  // move checks again, since the file may appear while the key is derived.
  void refuseExisting() const {
    if (!force_ && GetFileAttributesW(widen(path_).c_str()) != INVALID_FILE_ATTRIBUTES) fail(EXISTS);
  }

  void write(std::string_view bytes) const {
    const std::size_t slash = path_.find_last_of("\\/");
    const std::string folder = slash == std::string::npos ? "" : path_.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path_ : path_.substr(slash + 1);
    const std::wstring temp =
        widen(folder + "." + name + "." + std::to_string(GetCurrentProcessId()) + ".tmp");
    const HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) fail(systemText(GetLastError()));
    DWORD error = 0;
    while (!error && !bytes.empty()) {
      DWORD wrote = 0;
      const DWORD chunk = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
      if (!WriteFile(file, bytes.data(), chunk, &wrote, nullptr)) error = GetLastError();
      bytes.remove_prefix(wrote);
    }
    if (!error && !FlushFileBuffers(file)) error = GetLastError();
    if (!CloseHandle(file) && !error) error = GetLastError();
    // Without --force the move refuses a file that appeared meanwhile.
    if (!error && !MoveFileExW(temp.c_str(), widen(path_).c_str(),
                               MOVEFILE_WRITE_THROUGH | (force_ ? MOVEFILE_REPLACE_EXISTING : 0)))
      error = GetLastError();
    if (error) {
      DeleteFileW(temp.c_str());
      if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) fail(EXISTS);
      fail(systemText(error));
    }
  }

 private:
  static std::string systemText(DWORD error) {
    return std::system_category().message(static_cast<int>(error));
  }

#else
  // Checked before the phrase is asked for, so that no work is wasted on a refused file; the
  // rename checks again, since the file may appear while the key is derived.
  void refuseExisting() const {
    struct stat info {};
    if (!force_ && ::lstat(path_.c_str(), &info) == 0) fail(EXISTS);
  }

  void write(std::string_view bytes) const {
    const std::filesystem::path target(path_);
    std::string temp = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX"));
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) fail(std::strerror(errno));
    // mkstemp makes the file private; a vault gets the mode any new file would.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    const char* problem = nullptr;
    if (::fchmod(fd, 0666 & ~mask) != 0) problem = std::strerror(errno);
    while (!problem && !bytes.empty()) {
      const ssize_t n = ::write(fd, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) problem = std::strerror(errno);
      else bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    if (!problem && ::fsync(fd) != 0) problem = std::strerror(errno);
    if (::close(fd) != 0 && !problem) problem = std::strerror(errno);
    if (!problem) problem = moveIntoPlace(temp);
    if (problem) {
      ::unlink(temp.c_str());
      fail(problem);
    }
  }

#endif

 private:
  static constexpr std::string_view EXISTS = "the file exists; add --force to replace it";

  [[noreturn]] void fail(std::string_view why) const {
    throw Failure{path_ + ": " + std::string(why)};
  }

#ifndef _WIN32
  // Nothing on success, else why the temporary file could not become the target.
  const char* moveIntoPlace(const std::string& temp) const {
    if (force_) return ::rename(temp.c_str(), path_.c_str()) == 0 ? nullptr : std::strerror(errno);
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path_.c_str(), RENAME_NOREPLACE) == 0)
      return nullptr;
    // A file system without that kind of rename: a hard link refuses an existing name too.
    if (errno == EINVAL || errno == ENOSYS) {
      if (::link(temp.c_str(), path_.c_str()) == 0) {
        ::unlink(temp.c_str());
        return nullptr;
      }
    }
    return errno == EEXIST ? EXISTS.data() : std::strerror(errno);
  }
#endif

  std::string path_;
  bool force_;
};


// A message embeds tokens of the input and file names, so it is made terminal-safe whole.
void tell(std::string_view line) {
  const std::string text = "orvel-vault: " + terminalSafe(line) + "\n";
  (void)!::write(STDERR_FILENO, text.data(), text.size());
}

// --- the phrase -------------------------------------------------------------------------------

// One line of a phrase as read, at most a byte-order mark, the longest phrase and CR LF. A fixed
// buffer: a growing string would leave copies of the phrase in freed memory.
struct PhraseLine {
  char bytes[3 + MAX_PHRASE_BYTES + 2];
  std::size_t length = 0;
  ~PhraseLine() { crypto::memzero(bytes, sizeof bytes); }
};

// The phrase on a line: one leading byte-order mark and one trailing CR dropped (a file saved on
// Windows), then strict UTF-8. `source` names where it came from; offsets count from the line's
// first byte, which is the file's.
SecretBytes phraseFromLine(const PhraseLine& line, std::string_view source,
                           std::string_view whenEmpty) {
  std::string_view text(line.bytes, line.length);
  std::size_t start = 0;
  if (text.starts_with("\xEF\xBB\xBF")) start = 3;
  text.remove_prefix(start);
  if (text.ends_with('\r')) text.remove_suffix(1);
  const std::string where(source);
  if (text.size() > MAX_PHRASE_BYTES)
    throw Failure{where + ": phrase longer than " + std::to_string(MAX_PHRASE_BYTES) + " bytes"};
  if (const auto bad = firstInvalidUtf8(asBytes(text)))
    throw Failure{where + ": phrase is not valid UTF-8 (byte offset " +
                  std::to_string(start + *bad) + ")"};
  if (text.empty()) throw Failure{where + ": " + std::string(whenEmpty)};
  return SecretBytes::fromText(text);
}

constexpr std::string_view NO_TERMINAL =
    "no terminal to read the phrase from; use --passphrase-file FILE";

#ifdef _WIN32
// The console keeps its mode after the process ends, so an interrupted prompt restores it too.
HANDLE gConsoleIn = INVALID_HANDLE_VALUE;
DWORD gSavedMode = 0;
volatile LONG gConsoleMuted = 0;

void restoreTty() {
  if (InterlockedExchange(&gConsoleMuted, 0)) SetConsoleMode(gConsoleIn, gSavedMode);
}

BOOL WINAPI onConsoleInterrupt(DWORD) {
  restoreTty();
  return FALSE;  // and go on to the default: the process ends
}

// One line from the console with echo off, read as UTF-16 and kept as UTF-8.
SecretBytes promptPhrase(std::string_view prompt) {
  const HANDLE in = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, 0, nullptr);
  DWORD saved = 0;
  if (in == INVALID_HANDLE_VALUE || !GetConsoleMode(in, &saved)) {
    if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
    throw Failure{std::string(NO_TERMINAL)};
  }
  const HANDLE out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
  DWORD written = 0;
  if (out != INVALID_HANDLE_VALUE)
    WriteConsoleA(out, prompt.data(), static_cast<DWORD>(prompt.size()), &written, nullptr);
  gConsoleIn = in;
  gSavedMode = saved;
  SetConsoleCtrlHandler(onConsoleInterrupt, TRUE);
  SetConsoleMode(in, (saved | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT) & ~ENABLE_ECHO_INPUT);
  InterlockedExchange(&gConsoleMuted, 1);

  PhraseLine line;
  bool ended = false, tooLong = false;
  wchar_t units[2] = {};
  int pending = 0;  // a high surrogate waiting for its pair
  for (;;) {
    wchar_t unit = 0;
    DWORD got = 0;
    if (!ReadConsoleW(in, &unit, 1, &got, nullptr) || got == 0) break;
    if (unit == L'\n') {
      ended = true;
      break;
    }
    if (unit == L'\r') continue;
    units[pending] = unit;
    if (unit >= 0xD800 && unit <= 0xDBFF && pending == 0) {
      pending = 1;
      continue;
    }
    char bytes[8];
    const int n = WideCharToMultiByte(CP_UTF8, 0, units, pending + 1, bytes, sizeof bytes,
                                      nullptr, nullptr);
    pending = 0;
    for (int i = 0; i < n; ++i) {
      if (line.length < sizeof line.bytes)
        line.bytes[line.length++] = bytes[i];
      else
        tooLong = true;
    }
    crypto::memzero(bytes, sizeof bytes);
    unit = 0;
  }
  crypto::memzero(units, sizeof units);
  restoreTty();
  if (out != INVALID_HANDLE_VALUE) {
    WriteConsoleA(out, "\n", 1, &written, nullptr);
    CloseHandle(out);
  }
  CloseHandle(in);
  if (tooLong) line.length = sizeof line.bytes;  // refused below as too long
  if (!ended && line.length == 0) throw Failure{"terminal: no phrase given"};
  return phraseFromLine(line, "terminal", "the phrase is empty");
}
#else
// Restored by the signal handler too, so an interrupted prompt never leaves the terminal mute.
int gTtyFd = -1;
termios gSavedTty{};
volatile std::sig_atomic_t gTtyMuted = 0;

void restoreTty() {
  if (gTtyMuted) {
    ::tcsetattr(gTtyFd, TCSAFLUSH, &gSavedTty);
    gTtyMuted = 0;
  }
}

extern "C" void onInterrupt(int sig) {
  restoreTty();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

// One line from the terminal with echo off.
SecretBytes promptPhrase(std::string_view prompt) {
  gTtyFd = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
  if (gTtyFd < 0) throw Failure{std::string(NO_TERMINAL)};
  if (::tcgetattr(gTtyFd, &gSavedTty) != 0) {
    ::close(gTtyFd);
    throw Failure{std::string(NO_TERMINAL)};
  }
  termios muted = gSavedTty;
  muted.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  muted.c_lflag |= ICANON;
  std::signal(SIGINT, onInterrupt);
  std::signal(SIGTERM, onInterrupt);
  std::signal(SIGHUP, onInterrupt);
  (void)!::write(gTtyFd, prompt.data(), prompt.size());
  ::tcsetattr(gTtyFd, TCSAFLUSH, &muted);
  gTtyMuted = 1;

  PhraseLine line;
  bool ended = false, tooLong = false;
  for (;;) {
    char c = 0;
    const ssize_t n = ::read(gTtyFd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (c == '\n') {
      ended = true;
      break;
    }
    if (line.length < sizeof line.bytes)
      line.bytes[line.length++] = c;
    else
      tooLong = true;
    c = 0;
  }
  restoreTty();
  (void)!::write(gTtyFd, "\n", 1);
  ::close(gTtyFd);
  gTtyFd = -1;
  if (tooLong) line.length = sizeof line.bytes;  // refused below as too long
  if (!ended && line.length == 0) throw Failure{"terminal: no phrase given"};
  return phraseFromLine(line, "terminal", "the phrase is empty");
}

#endif

// A yes-or-no question at the terminal, answered on one line with echo: yes only for y or yes.
#ifdef _WIN32
bool askAtTerminal(std::string_view question) {
  const HANDLE in = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, 0, nullptr);
  if (in == INVALID_HANDLE_VALUE) throw Failure{std::string(NO_TERMINAL)};
  const HANDLE out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
  DWORD written = 0;
  if (out != INVALID_HANDLE_VALUE) {
    WriteConsoleA(out, question.data(), static_cast<DWORD>(question.size()), &written, nullptr);
    CloseHandle(out);
  }
  std::string answer;
  for (;;) {
    wchar_t unit = 0;
    DWORD got = 0;
    if (!ReadConsoleW(in, &unit, 1, &got, nullptr) || got == 0 || unit == L'\n') break;
    if (unit != L'\r' && answer.size() < 8) answer += unit < 0x80 ? static_cast<char>(unit) : '?';
  }
  CloseHandle(in);
  return answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes" || answer == "YES";
}
#else
bool askAtTerminal(std::string_view question) {
  const int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
  if (fd < 0) throw Failure{std::string(NO_TERMINAL)};
  (void)!::write(fd, question.data(), question.size());
  std::string answer;
  for (;;) {
    char c = 0;
    const ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == '\n') break;
    if (answer.size() < 8) answer += c;
  }
  ::close(fd);
  if (answer.ends_with('\r')) answer.pop_back();
  return answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes" || answer == "YES";
}
#endif

// The first line of the file, read no further than its end or the longest phrase.
SecretBytes phraseFromFile(const std::string& path) {
  Input in(path);
  in.announcedSize();  // refuses a directory
  PhraseLine line;
  std::size_t got = 0, end = std::string_view::npos;
  while (got < sizeof line.bytes) {
    const std::size_t n = in.readSome(line.bytes + got, sizeof line.bytes - got);
    if (n == 0) break;
    end = std::string_view(line.bytes + got, n).find('\n');
    if (end != std::string_view::npos) {
      end += got;
      break;
    }
    got += n;
  }
  if (end == std::string_view::npos && got == sizeof line.bytes)
    in.fail("phrase longer than " + std::to_string(MAX_PHRASE_BYTES) + " bytes");
  line.length = end == std::string_view::npos ? got : end;
  return phraseFromLine(line, in.name(), "the phrase is empty (it is the first line of the file)");
}

std::string_view textOf(const SecretBytes& secret) {
  return {reinterpret_cast<const char*>(secret.data()), secret.size()};
}

// The opened message to a terminal: its lines and tabs as they are, every other control escaped.
// Written a piece at a time through one fixed buffer, wiped after, so no copy of it is left.
void writeShown(std::string_view message) {
  char piece[4096];
  std::size_t used = 0;
  const auto flush = [&] {
    writeAll({piece, used});
    used = 0;
  };
  try {
    std::size_t start = 0;
    while (start < message.size()) {
      // Never split a two-byte character between pieces, so a C1 control is seen whole.
      std::size_t end = std::min(message.size(), start + 512);
      if (end < message.size() && (static_cast<unsigned char>(message[end]) & 0xC0) == 0x80) {
        while (end > start && (static_cast<unsigned char>(message[end]) & 0xC0) == 0x80) --end;
      }
      if (end == start) end = std::min(message.size(), start + 512);
      std::string shown = terminalSafe(message.substr(start, end - start), true);
      std::memcpy(piece, shown.data(), shown.size());
      used = shown.size();
      crypto::memzero(shown.data(), shown.size());
      flush();
      start = end;
    }
  } catch (...) {
    crypto::memzero(piece, sizeof piece);
    throw;
  }
  crypto::memzero(piece, sizeof piece);
}

// --- progress ---------------------------------------------------------------------------------

// A spinner with the elapsed seconds on standard error while the key derivation runs, only when
// someone is watching.
class Spinner {
 public:
  explicit Spinner(std::string_view what) {
    if (!isTerminal(STDERR_FILENO)) return;
    thread_ = std::thread([this, label = std::string(what)] {
      static constexpr char FRAMES[] = "|/-\\";
      const auto start = std::chrono::steady_clock::now();
      std::unique_lock lock(mutex_);
      for (int frame = 0; !done_; ++frame) {
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        char line[96];
        const int n = std::snprintf(line, sizeof line, "\r%c %s %.1fs", FRAMES[frame % 4],
                                    label.c_str(), seconds);
        if (n > 0) (void)!::write(STDERR_FILENO, line, static_cast<std::size_t>(n));
        wake_.wait_for(lock, std::chrono::milliseconds(100));
      }
      (void)!::write(STDERR_FILENO, "\r\033[K", 4);
    });
  }
  ~Spinner() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }

 private:
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
};

// --- arguments --------------------------------------------------------------------------------

struct Args {
  std::string command;
  std::optional<std::string> mode, preset, format, passphraseFile, output, input;
  bool generate = false, json = false, force = false, acceptGuessable = false;
};

// What the tool was asked to do before any command runs: show a text, or run `Args`.
struct Request {
  std::optional<std::string_view> text;
  Args args;
};

[[noreturn]] void usage(const std::string& command, const std::string& what) {
  const std::string see =
      command.empty() ? "orvel-vault help" : "orvel-vault " + command + " --help";
  throw UsageError{what + " (see " + see + ")"};
}

Request parseArgs(int argc, char** argv) {
  if (argc < 2) usage("", "missing command");
  const std::string first = argv[1];
  if (first == "-h" || first == "--help") return {HELP, {}};
  if (first == "--version") return {"orvel-vault " ORVEL_TOOL_VERSION "\n", {}};
  if (first == "help") {
    if (argc == 2) return {HELP, {}};
    const auto text = argc == 3 ? helpFor(argv[2]) : std::nullopt;
    if (!text)
      usage("", argc == 3 ? "no such command: " + std::string(argv[2]) : "help takes one command");
    return {text, {}};
  }
  if (!helpFor(first)) usage("", "unknown command: " + first);

  Args args;
  args.command = first;
  const bool lock = first == "lock", open = first == "open", inspect = first == "inspect";
  // --help wins over any other mistake on the line.
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") break;
    if (arg == "-h" || arg == "--help") return {helpFor(first), {}};
  }

  bool onlyPositional = false;
  for (int i = 2; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (!onlyPositional && arg == "--") {
      onlyPositional = true;
      continue;
    }
    // -o is the one short option with a value: --output under its usual short name.
    if (!onlyPositional && lock && arg == "-o") arg = "--output";
    if (!onlyPositional && arg.starts_with("--")) {
      std::string_view name = arg, value;
      bool inlineValue = false;
      if (const auto eq = arg.find('='); eq != std::string_view::npos) {
        name = arg.substr(0, eq);
        value = arg.substr(eq + 1);
        inlineValue = true;
      }
      const std::string option(name);
      bool* flag = nullptr;
      std::optional<std::string>* slot = nullptr;
      if (lock && name == "--mode")
        slot = &args.mode;
      else if (lock && name == "--preset")
        slot = &args.preset;
      else if (lock && name == "--format")
        slot = &args.format;
      else if ((lock || open) && name == "--passphrase-file")
        slot = &args.passphraseFile;
      else if (lock && name == "--output")
        slot = &args.output;
      else if (lock && name == "--generate")
        flag = &args.generate;
      else if (lock && name == "--force")
        flag = &args.force;
      else if (lock && name == "--accept-guessable-phrase")
        flag = &args.acceptGuessable;
      else if (inspect && name == "--json")
        flag = &args.json;
      else
        usage(first, "unknown option: " + option);
      if (flag) {
        if (inlineValue) usage(first, option + " takes no value");
        if (*flag) usage(first, "repeated option: " + option);
        *flag = true;
        continue;
      }
      if (slot->has_value()) usage(first, "repeated option: " + option);
      if (!inlineValue) {
        if (i + 1 >= argc) usage(first, "missing value for " + option);
        value = argv[++i];
      }
      *slot = std::string(value);
      continue;
    }
    if (arg.size() > 1 && arg.front() == '-' && !onlyPositional)
      usage(first, "unknown option: " + std::string(arg));
    if (first == "selftest") usage(first, "selftest takes no input");
    if (args.input) usage(first, "more than one INPUT");
    args.input = std::string(arg);
  }
  if (args.mode && !isVaultMode(*args.mode))
    usage(first, "--mode must be self or share");
  if (args.preset && !findPreset(*args.preset))
    usage(first, "--preset must be quick, strong or vault");
  if (args.format && *args.format != "file" && *args.format != "sheet" && *args.format != "text")
    usage(first, "--format must be file, sheet or text");
  if (args.generate && args.passphraseFile)
    usage(first, "--generate and --passphrase-file exclude each other");
  if (args.force && !args.output) usage(first, "--force needs --output FILE");
  if (args.output && args.output->empty()) usage(first, "--output needs a file name");
  const auto fromStdin = [](const std::optional<std::string>& p) { return !p || *p == "-"; };
  if (args.passphraseFile && *args.passphraseFile == "-" && fromStdin(args.input))
    usage(first, "standard input cannot hold both the phrase and the INPUT");
  return {std::nullopt, std::move(args)};
}

// --- commands ---------------------------------------------------------------------------------

// A phrase that passes the gate but that a guessing attack would find early locks only with
// consent: said at the terminal, or beforehand with --accept-guessable-phrase. The estimate's line
// is shown whichever way it goes.
void consentToGuessable(std::string_view phrase, bool atTerminal, bool accepted) {
  const EstimateWords words = estimateWords(phraseEstimate(phrase));
  if (!words.guessable) return;
  tell(words.line);
  if (accepted) return;
  if (!atTerminal) throw Failure{std::string(GUESSABLE_REFUSAL_TOOL)};
  if (!askAtTerminal("Lock anyway? [y/N] "))
    throw Failure{"not locked: the phrase is easy to guess"};
}

int lockCommand(const Args& args) {
  std::optional<OutputFile> output;
  if (args.output) {
    output.emplace(*args.output, args.force);
    output->refuseExisting();
  }
  // Every check of the message comes before the phrase is asked for.
  Buffer message;
  {
    Input in(args.input);
    if (in.isTerminal()) (void)!::write(STDERR_FILENO, MESSAGE_HINT.data(), MESSAGE_HINT.size());
    message.readAll(in, MAX_PLAINTEXT_BYTES, "Message too large (max 256 KiB)");
    if (message.view().empty()) in.fail("the message is empty");
    // The engine would turn stray bytes into U+FFFD; a message must come back as it went in.
    if (const auto bad = firstInvalidUtf8(asBytes(message.view())))
      in.fail("the message is not valid UTF-8 (byte offset " + std::to_string(*bad) + ")");
  }

  SecretBytes phrase;
  if (args.generate) {
    std::string generated = generatePassphrase();
    phrase = SecretBytes::fromText(generated);
    crypto::memzero(generated.data(), generated.size());
  } else if (args.passphraseFile) {
    phrase = phraseFromFile(*args.passphraseFile);
  } else {
    phrase = promptPhrase("Phrase: ");
  }
  const StrengthGate gate = strengthGate(textOf(phrase), GateAudience::tool);
  if (!gate.passes) throw Failure{gate.refusal};
  if (!args.generate)
    consentToGuessable(textOf(phrase), !args.passphraseFile, args.acceptGuessable);
  if (!args.generate && !args.passphraseFile) {
    SecretBytes again = promptPhrase("Repeat phrase: ");
    if (textOf(again) != textOf(phrase)) throw Failure{"the two phrases differ"};
  }
  if (args.generate) {
    // Shown on purpose, once, to whoever asked for it: without it the vault stays shut.
    // Built in one buffer of its final size: no copy of the phrase is left behind unwiped.
    constexpr std::string_view PREFIX = "orvel-vault: generated phrase: ";
    std::string shown;
    shown.reserve(PREFIX.size() + textOf(phrase).size() + 1);
    shown.append(PREFIX).append(textOf(phrase)).append("\n");
    (void)!::write(STDERR_FILENO, shown.data(), shown.size());
    crypto::memzero(shown.data(), shown.size());
  }

  const LockPreset& preset = *findPreset(args.preset.value_or(std::string(DEFAULT_PRESET_KEY)));
  const std::string mode = args.mode.value_or(std::string(MODE_SELF));
  LockOptions options;
  options.plaintext = message.view();
  options.password = phrase.span();
  options.mode = mode;
  options.opslimit = preset.opslimit;
  options.memlimit = preset.memlimit;
  Json vault;
  {
    Spinner spinner("Locking...");
    vault = encryptVault(std::move(options));
  }
  phrase.wipe();
  message.wipe();

  const std::string format = args.format.value_or("file");
  std::string written;
  if (format == "sheet") {
    // The sheet names the vault file by the lock's UTC date, as the window does.
    const std::string createdAt = vault["created_at"].get<std::string>();
    written = buildRecoverySheet(vault, "vault-" + createdAt.substr(0, 10) + ".vault.json",
                                 computeEnvelopeId(vault));
  } else {
    written = (format == "text" ? vaultTextForm(vault) : prettyJSON(vault)) + "\n";
  }
  if (output)
    output->write(written);
  else
    writeAll(written);
  return 0;
}

int openCommand(const Args& args) {
  const VaultInput input = readVault(args.input);
  VaultDocument vault;
  try {
    vault = parseVault(input.vault);
    outlineOf(vault);
  } catch (const VaultError& e) {
    failAbout(input.name, e);
  }
  SecretBytes phrase =
      args.passphraseFile ? phraseFromFile(*args.passphraseFile) : promptPhrase("Phrase: ");
  // The message lives in secret storage from the moment it is opened, wiped on every path out.
  SecretBytes message;
  try {
    Spinner spinner("Opening...");
    std::string opened = openVaultDocument(vault, phrase.span());
    try {
      message = SecretBytes::fromText(opened);
    } catch (...) {
      crypto::memzero(opened.data(), opened.size());
      throw;
    }
    crypto::memzero(opened.data(), opened.size());
  } catch (const VaultError& e) {
    failAbout(input.name, e);
  }
  phrase.wipe();
  if (isTerminal(STDOUT_FILENO)) {
    const std::string_view text = textOf(message);
    writeShown(text);
    // A terminal's next prompt starts on a line of its own; a pipe or a file gets the exact bytes.
    if (text.empty() || text.back() != '\n') writeAll("\n");
  } else {
    writeAll(textOf(message));
  }
  return 0;
}

// The members inspect shows, each absent as nothing. Taken from the typed record when the vault
// reads; from the input's own members, as they stand, when it does not, so that people see what
// is wrong with it.
struct ShownMembers {
  std::optional<std::string> layout;  // "V2" or "V1"; nothing for any other schema
  std::optional<Json> schema, version, createdAt, mode, kdfAlgorithm, opslimit, memlimit;
};

ShownMembers shownMembers(const VaultDocument& doc) {
  ShownMembers m;
  m.layout = doc.layout == 2 ? "V2" : "V1";
  if (doc.schema) m.schema = *doc.schema;
  m.version = doc.version;
  m.createdAt = doc.createdAt;
  m.mode = doc.mode;
  m.kdfAlgorithm = doc.kdfAlgorithm;
  m.opslimit = doc.opslimit;
  m.memlimit = doc.memlimit;
  return m;
}

ShownMembers shownMembers(const Json* vault) {
  const auto as = [](const Json* v) { return v ? std::optional<Json>(*v) : std::nullopt; };
  const Json* kdf = member(vault, "kdf");
  ShownMembers m;
  m.schema = as(member(vault, "schema"));
  if (m.schema && m.schema->is_string()) {
    const std::string& name = m.schema->get_ref<const std::string&>();
    if (name == SCHEMA_V2) m.layout = "V2";
    if (name == SCHEMA_V1) m.layout = "V1";
  }
  m.version = as(member(vault, "version"));
  m.createdAt = as(member(vault, "created_at"));
  m.mode = as(member(vault, "mode"));
  m.kdfAlgorithm = as(member(kdf, "algorithm"));
  m.opslimit = as(member(kdf, "opslimit"));
  m.memlimit = as(member(kdf, "memlimit"));
  return m;
}

// The preset whose figures the vault's key derivation uses, "custom", or nothing when the figures
// are not numbers.
std::optional<std::string> presetOf(const ShownMembers& m) {
  if (!m.opslimit || !m.memlimit || !m.opslimit->is_number() || !m.memlimit->is_number())
    return std::nullopt;
  for (const auto& p : LOCK_PRESETS)
    if (m.opslimit->get<double>() == p.opslimit && m.memlimit->get<double>() == p.memlimit)
      return std::string(p.key);
  return "custom";
}

const Json* valueOf(const std::optional<Json>& shown) {
  return shown ? &*shown : nullptr;
}

std::string mebibytes(const std::optional<Json>& memlimit) {
  if (!memlimit || !memlimit->is_number()) return terminalSafe(renderValue(valueOf(memlimit)));
  return formatNumber(memlimit->get<double>() / 1048576.0) + " MiB";
}

// A value of the vault for inspect's text: as the window would render it, terminal-safe.
std::string shownValue(const std::optional<Json>& value) {
  return terminalSafe(renderValue(valueOf(value)));
}

// JSON already escapes C0 controls; C1 controls and DEL, which it writes as themselves and which
// only ever stand inside strings, are escaped too.
std::string terminalSafeJson(std::string_view json) {
  std::string out;
  out.reserve(json.size());
  for (std::size_t i = 0; i < json.size(); ++i) {
    const auto c = static_cast<unsigned char>(json[i]);
    const bool c1 = c == 0xC2 && i + 1 < json.size() && static_cast<unsigned char>(json[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(json[i + 1]) < 0xA0;
    if (c == 0x7F || c1) {
      const unsigned unit = c1 ? static_cast<unsigned char>(json[++i]) : c;
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", unit);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// The description of a vault, or of an input that is none: every member present, null where the
// input cannot tell, and `error` holding what standard error says when it fails.
Json describeAsJson(const ShownMembers& m, const std::optional<std::string>& envelopeId,
                    const std::optional<VaultOutline>& outline,
                    const std::optional<std::string>& failure) {
  const auto json = [](const std::optional<Json>& v) { return v.value_or(Json(nullptr)); };
  const std::optional<std::string> preset = presetOf(m);
  Json description = Json::object();
  description["layout"] = m.layout ? Json(*m.layout) : Json(nullptr);
  description["schema"] = json(m.schema);
  description["version"] = json(m.version);
  description["created_at"] = json(m.createdAt);
  description["mode"] = json(m.mode);
  description["preset"] = preset ? Json(*preset) : Json(nullptr);
  Json kdfFigures = Json::object();
  kdfFigures["algorithm"] = json(m.kdfAlgorithm);
  kdfFigures["opslimit"] = json(m.opslimit);
  kdfFigures["memlimit"] = json(m.memlimit);
  description["kdf"] = std::move(kdfFigures);
  description["message_bytes"] = outline ? Json(outline->messageBytes) : Json(nullptr);
  description["envelope_id"] = envelopeId ? Json(*envelopeId) : Json(nullptr);
  description["passes_checks"] = outline.has_value();
  description["error"] = failure ? Json(*failure) : Json(nullptr);
  return description;
}

int inspectCommand(const Args& args) {
  std::optional<VaultInput> input;
  try {
    input = readVault(args.input);
  } catch (const Failure& e) {
    // With --json a script reads one object whatever the input was.
    if (args.json)
      writeAll(
          terminalSafeJson(prettyJSON(describeAsJson({}, std::nullopt, std::nullopt, e.message))) +
          "\n");
    throw;
  }
  const Json& vault = input->vault;
  // The checks opening makes before the phrase, in its order.
  std::optional<VaultDocument> doc;
  std::optional<VaultOutline> outline;
  std::string engineWords;
  try {
    doc = readVaultDocument(&vault);
    decodeVaultDocument(*doc);
    outline = outlineOf(*doc);
  } catch (const VaultError& e) {
    engineWords = e.message();
  }
  const std::optional<std::string> failure =
      outline ? std::nullopt : std::optional<std::string>(input->name + ": " + engineWords);
  const ShownMembers m = doc ? shownMembers(*doc) : shownMembers(&vault);
  // The ID is of the document as it stands, members the record leaves out included.
  const std::string envelopeId = computeEnvelopeId(vault);

  std::string out;
  if (args.json) {
    out = terminalSafeJson(prettyJSON(describeAsJson(m, envelopeId, outline, failure))) + "\n";
  } else {
    const std::optional<std::string> preset = presetOf(m);
    std::string presetText = preset.value_or("unknown");
    if (preset == "custom")
      presetText +=
          " (opslimit " + shownValue(m.opslimit) + ", memlimit " + mebibytes(m.memlimit) + ")";
    out += "layout:        " + m.layout.value_or("unknown") + "\n";
    out += "schema:        " + shownValue(m.schema) + "\n";
    out += "version:       " + shownValue(m.version) + "\n";
    out += "created_at:    " + shownValue(m.createdAt) + "\n";
    out += "mode:          " + shownValue(m.mode) + "\n";
    out += "preset:        " + presetText + "\n";
    out += "kdf:           " + shownValue(m.kdfAlgorithm) + ", opslimit " + shownValue(m.opslimit) +
           ", memlimit " + shownValue(m.memlimit) + " (" + mebibytes(m.memlimit) + ")\n";
    out += "message_bytes: " +
           (outline ? std::to_string(outline->messageBytes) : std::string("unknown")) + "\n";
    out += "envelope_id:   " + envelopeId + "\n";
    out += "checks:        " +
           (outline ? std::string("pass (every check short of the phrase)")
                    : "fail: " + terminalSafe(engineWords)) +
           "\n";
  }
  writeAll(out);
  if (failure) throw Failure{*failure};
  return 0;
}

int selftestCommand() {
  {
    Spinner spinner("Self-test...");
    runSelfTest();
  }
  writeAll("Self-test passed\n");
  return 0;
}

int fail(std::string_view message, int status) {
  restoreTty();
  tell(message);
  return status;
}

// A core dump would hold the phrase's and the message's pages: none is written, and no other
// process of the same user may read this one's memory.
void keepOutOfCoreDumps() {
#ifdef _WIN32
  // Windows writes no core file by itself; no crash dialog is offered either.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
#else
  const rlimit none{0, 0};
  ::setrlimit(RLIMIT_CORE, &none);
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
}

int run(int argc, char** argv) {
  try {
    const Request request = parseArgs(argc, argv);
    if (request.text) {
      writeAll(*request.text);
      return 0;
    }
    const Args& args = request.args;
    if (args.command == "lock") return lockCommand(args);
    if (args.command == "open") return openCommand(args);
    if (args.command == "inspect") return inspectCommand(args);
    return selftestCommand();
  } catch (const UsageError& e) {
    return fail(e.message, 2);
  } catch (const Failure& e) {
    return fail(e.message, 1);
  } catch (const VaultError& e) {
    return fail(e.message(), 1);
  } catch (const std::bad_alloc&) {
    return fail("out of memory", 1);
  } catch (const std::exception& e) {
    return fail(e.what(), 1);
  }
}

}  // namespace
}  // namespace orvel::tool

#ifdef _WIN32
// The arguments as the system holds them, UTF-16, rather than in the legacy code page.
int main() {
  orvel::tool::keepOutOfCoreDumps();
  for (const int fd : {0, 1, 2}) ::_setmode(fd, O_BINARY);
  int argc = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!wide) return 1;
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.push_back(orvel::tool::narrow(wide[i]));
  LocalFree(wide);
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  return orvel::tool::run(argc, argv.data());
}
#else
int main(int argc, char** argv) {
  orvel::tool::keepOutOfCoreDumps();
  return orvel::tool::run(argc, argv);
}
#endif
