// orvel-vault: locks, opens and inspects vaults from a terminal or a script, over the same engine
// as the window. Owns only I/O: arguments, files, the phrase prompt and the progress spinner.
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "orvel/codec.h"
#include "orvel/constants.h"
#include "orvel/error.h"
#include "orvel/input.h"
#include "orvel/json.h"
#include "orvel/recovery_sheet.h"
#include "orvel/secret.h"
#include "orvel/selftest.h"
#include "orvel/strength.h"
#include "orvel/vault.h"

namespace orvel::tool {
namespace {

constexpr std::string_view USAGE =
    "usage: orvel-vault lock [--mode self|share] [--preset quick|strong|vault]\n"
    "                        [--format file|sheet|text] [--passphrase-file FILE] [INPUT]\n"
    "       orvel-vault open [--passphrase-file FILE] [INPUT]\n"
    "       orvel-vault inspect [INPUT]\n"
    "       orvel-vault selftest\n"
    "INPUT defaults to standard input. The phrase is read from the terminal without echo,\n"
    "or is the first line of --passphrase-file.\n";

constexpr std::string_view WEAK_PHRASE =
    "Phrase is too weak to lock. Use 4+ random words or click the generator button.";

struct UsageError {
  std::string message;
};

// Raw bytes of a file, or of standard input for an absent path. Wiped when it goes.
class Buffer {
 public:
  // Holds the only copy of the bytes. Without a copy constructor no duplicate can outlive the
  // destructor's wipe.
  Buffer() = default;
  // Kept apart from VaultError and not derived from std::exception, so only run's first handler
  // takes it. An empty message means help was asked for: run prints the usage on standard output
  // and returns 0. Any other message goes to standard error with the usage, and the exit status is
  // 2.
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  ~Buffer() { wipe(); }
  std::string& text() { return text_; }
  std::string_view view() const { return text_; }
  // Zeroes the characters in place before clearing, since clear alone would leave them in the
  // allocation. On an empty buffer this skips the zeroing, so calling it again, as the destructor
  // does after an explicit wipe, costs nothing.
  void wipe() {
    if (!text_.empty()) crypto::memzero(text_.data(), text_.size());
    text_.clear();
  }

 private:
  std::string text_;
};

// Reads errno when it throws, so it belongs directly after the failing call. The message is `what`
// followed by the system's text, for example "read failed: " and the text for ENOENT when a path
// does not exist.
[[noreturn]] void failSystem(std::string_view what) {
  throw VaultError(ErrorCode::System, std::string(what) + ": " + std::strerror(errno));
}

// Appends 64 KiB chunks until read returns 0 at end of input, and retries reads interrupted by a
// signal. The stack chunk is zeroed on both the error path and the normal exit, because it held
// input that may be a phrase or a message.
void readAll(int fd, std::string& out) {
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      crypto::memzero(chunk, sizeof chunk);
      failSystem("read failed");
    }
    out.append(chunk, static_cast<std::size_t>(n));
  }
  crypto::memzero(chunk, sizeof chunk);
}

void readInput(const std::optional<std::string>& path, Buffer& into) {
  // No INPUT, and an INPUT of "-", both mean standard input.
  if (!path || *path == "-") {
    readAll(STDIN_FILENO, into.text());
    return;
  }
  const int fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) failSystem("read failed");
  // Sized up front, so that a phrase file is never copied by a growing buffer.
  struct stat info {};
  // Pipes and empty files report size 0 and get no reservation; their buffer grows as it is read.
  if (::fstat(fd, &info) == 0 && info.st_size > 0)
    into.text().reserve(static_cast<std::size_t>(info.st_size) + 1);
  // Closes the descriptor before passing the read failure on, so the error path keeps no file
  // open.
  try {
    readAll(fd, into.text());
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
}

// The vault in any of its input forms; the text it came in is wiped when it has been read.
Json readVault(const std::optional<std::string>& path) {
  // Local, so the raw text is wiped as soon as parseVaultInput has built the Json that is
  // returned.
  Buffer input;
  readInput(path, input);
  return parseVaultInput(input.view());
}

// write may take fewer bytes than offered. The loop advances past what was written until nothing
// is left, retries after EINTR and throws a System error on any other failure.
void writeAll(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      failSystem("write failed");
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// --- the phrase -------------------------------------------------------------------------------

// Restored by the signal handler too, so an interrupted prompt never leaves the terminal mute.
int gTtyFd = -1;
// The terminal settings from before the prompt, which restoreTty puts back.
termios gSavedTty{};
// Read by the signal handler, hence volatile sig_atomic_t. It is set only after echo has been
// turned off.
volatile std::sig_atomic_t gTtyMuted = 0;

// Does nothing unless a prompt has muted the terminal, so the signal handler and run's error
// handlers can call it at any time. Clearing the flag makes the restore happen once.
void restoreTty() {
  if (gTtyMuted) {
    ::tcsetattr(gTtyFd, TCSAFLUSH, &gSavedTty);
    gTtyMuted = 0;
  }
}

// Restores the terminal, puts back the default action and raises the same signal again. The
// process then ends as it would have without the handler.
extern "C" void onInterrupt(int sig) {
  restoreTty();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

// One line from the terminal with echo off, without its line ending.
SecretBytes promptPhrase(std::string_view prompt) {
  // Opens /dev/tty rather than standard input, because standard input may carry the INPUT of lock
  // or open.
  gTtyFd = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
  if (gTtyFd < 0)
    throw VaultError(ErrorCode::System,
                     "No terminal to read the phrase from; use --passphrase-file FILE");
  // Fails when the device is not a terminal, for example with no controlling terminal. The
  // descriptor is closed before the error.
  if (::tcgetattr(gTtyFd, &gSavedTty) != 0) {
    ::close(gTtyFd);
    throw VaultError(ErrorCode::System,
                     "No terminal to read the phrase from; use --passphrase-file FILE");
  }
  termios muted = gSavedTty;
  // Echo off. ICANON is kept on, so the terminal still delivers an edited line only when Enter is
  // pressed.
  muted.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  muted.c_lflag |= ICANON;
  // The handlers are installed before echo goes off, so an interrupt during the prompt restores
  // the terminal.
  std::signal(SIGINT, onInterrupt);
  std::signal(SIGTERM, onInterrupt);
  std::signal(SIGHUP, onInterrupt);
  (void)!::write(gTtyFd, prompt.data(), prompt.size());
  ::tcsetattr(gTtyFd, TCSAFLUSH, &muted);
  gTtyMuted = 1;

  // A fixed buffer: a growing string would leave copies of the phrase in freed memory.
  char line[1024];
  std::size_t length = 0;
  bool ended = false, tooLong = false;
  // Reads one byte at a time until a newline, end of input or a read error. EINTR is retried.
  for (;;) {
    char c = 0;
    const ssize_t n = ::read(gTtyFd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (c == '\n') {
      ended = true;
      break;
    }
    // Bytes past 1024 are dropped, but reading goes on to the newline, so the whole line is
    // consumed before tooLong is reported.
    if (length < sizeof line)
      line[length++] = c;
    else
      tooLong = true;
    // Clears the single-byte copy of the phrase character.
    c = 0;
  }
  restoreTty();
  (void)!::write(gTtyFd, "\n", 1);
  ::close(gTtyFd);
  gTtyFd = -1;
  // Drops a trailing CR, as some terminals end lines with CRLF.
  if (length && line[length - 1] == '\r') --length;
  SecretBytes phrase(reinterpret_cast<const std::uint8_t*>(line), length);
  crypto::memzero(line, sizeof line);
  // Thrown only after the terminal is restored and the stack buffer zeroed.
  if (tooLong)
    throw VaultError(ErrorCode::BadInput,
                     "Phrase too long for the terminal; use --passphrase-file FILE");
  // End of input with no byte read, such as Ctrl-D on an empty line, is a missing phrase. Pressing
  // Enter alone sets ended and returns an empty phrase instead.
  if (!ended && phrase.empty()) throw VaultError(ErrorCode::MissingPhrase, "No phrase given");
  return phrase;
}

// The first line of the file, without LF or CRLF.
SecretBytes phraseFromFile(const std::string& path) {
  // The file's whole text lives in a Buffer that is wiped on return. find gives npos when there is
  // no newline, so substr keeps the whole text: "abc\r\n" and "abc" both give "abc", and an empty
  // file gives an empty phrase.
  Buffer content;
  readInput(path, content);
  std::string_view first = content.view();
  first = first.substr(0, first.find('\n'));
  if (first.ends_with('\r')) first.remove_suffix(1);
  return SecretBytes::fromText(first);
}

// A view into the secret's storage, valid only while that SecretBytes lives and has not been
// wiped.
std::string_view textOf(const SecretBytes& secret) {
  return {reinterpret_cast<const char*>(secret.data()), secret.size()};
}

// --- progress ---------------------------------------------------------------------------------

// A spinner with the elapsed seconds on standard error while the key derivation runs, only when
// someone is watching.
class Spinner {
 public:
  explicit Spinner(std::string_view what) {
    // No thread when standard error is not a terminal; the destructor's joinable check then skips
    // the shutdown.
    if (!::isatty(STDERR_FILENO)) return;
    thread_ = std::thread([this, label = std::string(what)] {
      static constexpr char FRAMES[] = "|/-\\";
      const auto start = std::chrono::steady_clock::now();
      // The lock is held while done_ is checked and released during each wait. One frame is drawn
      // about every 100 ms, for example "\r| Locking... 2.3s", and sooner when woken.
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
  // done_ is set under the mutex and the thread is woken, so it exits without waiting out its 100
  // ms. It must be joined before mutex_, wake_ and done_ are destroyed, since the thread uses them
  // through this. On exit the thread clears its line, so output written afterwards starts clean.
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

// --- commands ---------------------------------------------------------------------------------

struct Args {
  std::string command;
  // Options not given stay empty. The commands supply defaults: mode self, format file, preset
  // DEFAULT_PRESET_KEY.
  std::optional<std::string> mode, preset, format, passphraseFile, input;
};

Args parseArgs(int argc, char** argv) {
  if (argc < 2) throw UsageError{"missing command"};
  Args args;
  args.command = argv[1];
  // An empty UsageError stands for the help request.
  if (args.command == "-h" || args.command == "--help") throw UsageError{};
  const bool lock = args.command == "lock", open = args.command == "open";
  if (!lock && !open && args.command != "inspect" && args.command != "selftest")
    throw UsageError{"unknown command: " + args.command};

  // After "--", every argument is positional, so an INPUT whose name begins with "-" can still be
  // given.
  bool onlyPositional = false;
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    std::optional<std::string>* slot = nullptr;
    if (!onlyPositional && arg == "--") {
      onlyPositional = true;
      continue;
    }
    if (!onlyPositional && arg.starts_with("--")) {
      std::string_view name = arg, value;
      bool inlineValue = false;
      // Accepts both "--mode=share" and "--mode share".
      if (const auto eq = arg.find('='); eq != std::string_view::npos) {
        name = arg.substr(0, eq);
        value = arg.substr(eq + 1);
        inlineValue = true;
      }
      // lock takes all four options, open takes only --passphrase-file, and inspect and selftest
      // take none.
      if (lock && name == "--mode")
        slot = &args.mode;
      else if (lock && name == "--preset")
        slot = &args.preset;
      else if (lock && name == "--format")
        slot = &args.format;
      else if ((lock || open) && name == "--passphrase-file")
        slot = &args.passphraseFile;
      else
        throw UsageError{"unknown option: " + std::string(name)};
      if (slot->has_value()) throw UsageError{"repeated option: " + std::string(name)};
      if (!inlineValue) {
        // The next argument is taken as the value even if it starts with "--".
        if (i + 1 >= argc) throw UsageError{"missing value for " + std::string(name)};
        value = argv[++i];
      }
      *slot = std::string(value);
      continue;
    }
    // A lone "-" is not an option; it passes through as INPUT, meaning standard input.
    if (arg.size() > 1 && arg.front() == '-' && !onlyPositional)
      throw UsageError{"unknown option: " + std::string(arg)};
    if (args.command == "selftest") throw UsageError{"selftest takes no input"};
    if (args.input) throw UsageError{"more than one INPUT"};
    args.input = std::string(arg);
  }
  // Values are checked after the whole command line has been read, so an unknown option or a
  // missing value is reported first.
  if (args.mode && *args.mode != "self" && *args.mode != "share")
    throw UsageError{"--mode must be self or share"};
  if (args.preset && !findPreset(*args.preset))
    throw UsageError{"--preset must be quick, strong or vault"};
  if (args.format && *args.format != "file" && *args.format != "sheet" && *args.format != "text")
    throw UsageError{"--format must be file, sheet or text"};
  return args;
}

SecretBytes readPhrase(const Args& args, std::string_view prompt) {
  return args.passphraseFile ? phraseFromFile(*args.passphraseFile) : promptPhrase(prompt);
}

int lockCommand(const Args& args) {
  Buffer message;
  readInput(args.input, message);
  // The engine would turn stray bytes into U+FFFD; a message must come back as it went in.
  if (!isValidUtf8(asBytes(message.view())))
    throw VaultError(ErrorCode::BadInput, "Message is not valid UTF-8 text");

  SecretBytes phrase = readPhrase(args, "Phrase: ");
  // A phrase from a file is not asked for twice; only a typed one is.
  if (!args.passphraseFile) {
    SecretBytes again = promptPhrase("Repeat phrase: ");
    if (textOf(again) != textOf(phrase))
      throw VaultError(ErrorCode::BadInput, "The two phrases differ");
  }
  if (passwordStrength(textOf(phrase)).score < MIN_STRENGTH_SCORE)
    throw VaultError(ErrorCode::WeakPhrase, std::string(WEAK_PHRASE));

  // The dereference relies on parseArgs having already rejected an unknown --preset.
  const LockPreset& preset = *findPreset(args.preset.value_or(std::string(DEFAULT_PRESET_KEY)));
  const std::string mode = args.mode.value_or("self");
  LockOptions options;
  // A view into the message buffer, so the buffer is wiped only after encryptVault has run.
  options.plaintext = message.view();
  options.password = phrase.span();
  options.mode = mode;
  options.opslimit = preset.opslimit;
  options.memlimit = preset.memlimit;
  Json vault;
  {
    // The spinner's scope ends, and its line is cleared, before anything is written to standard
    // output.
    Spinner spinner("Locking...");
    vault = encryptVault(std::move(options));
  }
  // Phrase and message are wiped here rather than at the end of the function, so they do not
  // remain in memory while the output is written.
  phrase.wipe();
  message.wipe();

  const std::string format = args.format.value_or("file");
  if (format == "sheet") {
    // The sheet names the vault file by the lock's UTC date, as the window does.
    const std::string createdAt = vault["created_at"].get<std::string>();
    // Uses the first ten characters of created_at, so a value beginning "YYYY-MM-DD" names
    // "vault-YYYY-MM-DD.vault.json".
    writeAll(buildRecoverySheet(vault, "vault-" + createdAt.substr(0, 10) + ".vault.json",
                                computeEnvelopeId(vault)));
  } else {
    // The text form or the pretty JSON, followed by one newline.
    writeAll((format == "text" ? vaultTextForm(vault) : prettyJSON(vault)) + "\n");
  }
  return 0;
}

int openCommand(const Args& args) {
  // The vault is read and checked before the prompt, so bad input fails without asking for a
  // phrase.
  const Json vault = readVault(args.input);
  SecretBytes phrase = readPhrase(args, "Phrase: ");
  std::string message;
  {
    Spinner spinner("Opening...");
    message = decryptVault({&vault, phrase.span()});
  }
  phrase.wipe();
  // The opened message is written without an added newline, so the output matches the locked bytes
  // exactly. It is zeroed on both the error path and the normal path.
  try {
    writeAll(message);
  } catch (...) {
    crypto::memzero(message.data(), message.size());
    throw;
  }
  crypto::memzero(message.data(), message.size());
  return 0;
}

int inspectCommand(const Args& args) {
  const Json vault = readVault(args.input);
  // Opening judges the whole document before it asks for the phrase, so an empty phrase runs
  // exactly the checks that need no phrase and stops there.
  try {
    decryptVault({&vault, {}});
  } catch (const VaultError& e) {
    // Only the missing-phrase refusal means the document passed; any other error ends inspect.
    if (e.code() != ErrorCode::MissingPhrase) throw;
  }
  const Json* kdf = member(&vault, "kdf");
  const Json* memlimit = member(kdf, "memlimit");
  std::string out;
  out += "schema:      " + renderValue(member(&vault, "schema")) + "\n";
  out += "version:     " + renderValue(member(&vault, "version")) + "\n";
  out += "created_at:  " + renderValue(member(&vault, "created_at")) + "\n";
  out += "mode:        " + renderValue(member(&vault, "mode")) + "\n";
  out += "kdf:         " + renderValue(member(kdf, "algorithm")) + ", opslimit " +
         renderValue(member(kdf, "opslimit")) + ", memlimit " + renderValue(memlimit) + " (" +
         formatNumber(memlimit->get<double>() / 1048576.0) + " MiB)\n";
  out += "envelope_id: " + computeEnvelopeId(vault) + "\n";
  writeAll(out);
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

// Exit statuses: 0 on success or help, 2 for a usage error, 1 for any engine or other error. All
// messages go to standard error.
int run(int argc, char** argv) {
  try {
    const Args args = parseArgs(argc, argv);
    if (args.command == "lock") return lockCommand(args);
    if (args.command == "open") return openCommand(args);
    if (args.command == "inspect") return inspectCommand(args);
    return selftestCommand();
  } catch (const UsageError& e) {
    if (e.message.empty()) {  // asked for
      std::fputs(USAGE.data(), stdout);
      return 0;
    }
    std::fprintf(stderr, "orvel-vault: %s\n", e.message.c_str());
    std::fputs(USAGE.data(), stderr);
    return 2;
  } catch (const VaultError& e) {
    // Puts back the terminal settings if a prompt left the terminal muted; otherwise does nothing.
    restoreTty();
    std::fprintf(stderr, "%s\n", e.message().c_str());
    return 1;
  } catch (const std::exception& e) {
    restoreTty();
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}

}  // namespace
}  // namespace orvel::tool

int main(int argc, char** argv) {
  return orvel::tool::run(argc, argv);
}
