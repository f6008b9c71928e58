// The command line and the help texts it can ask for.
#include "arguments.h"

#include "failure.h"
#include "orvel/constants.h"
#include "orvel/vault.h"

#ifndef ORVEL_TOOL_VERSION
// Fallback when the build does not define ORVEL_TOOL_VERSION, so --version then prints
// "orvel-vault unknown".
#define ORVEL_TOOL_VERSION "unknown"
#endif

namespace orvel::tool {
namespace {

// General help, returned for -h or --help as the first argument, for "help" alone, and for nothing
// else.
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

// Shown for "lock -h", "lock --help" or "help lock"; the option names here must match those
// accepted by the parsing loop in parseArgs.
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

// Shown for open's help; open accepts only --passphrase-file besides INPUT.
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

// Shown for inspect's help; --json is the only option inspect accepts.
constexpr std::string_view INSPECT_HELP =
    "usage: orvel-vault inspect [--json] [INPUT]\n"
    "\n"
    "Describes the vault in INPUT without its phrase: layout, version, created_at, mode, lock\n"
    "preset, message size, envelope ID, and whether it passes every check that opening makes\n"
    "before it needs the phrase. Exits with status 1 when it does not.\n"
    "\n"
    "  --json      the description as JSON\n"
    "  -h, --help  show this help\n";

// Shown for selftest's help; selftest accepts no option and no INPUT.
constexpr std::string_view SELFTEST_HELP =
    "usage: orvel-vault selftest\n"
    "\n"
    "Runs the engine's self-test: locks and opens a vault of each layout with the quick preset.\n"
    "\n"
    "  -h, --help  show this help\n";

// Doubles as the list of known commands: parseArgs accepts a command name only when this returns a
// text. A new command therefore needs an entry here. "help" itself is absent, so "orvel-vault help
// help" is refused as "no such command: help".
std::optional<std::string_view> helpFor(std::string_view command) {
  if (command == "lock") return LOCK_HELP;
  if (command == "open") return OPEN_HELP;
  if (command == "inspect") return INSPECT_HELP;
  if (command == "selftest") return SELFTEST_HELP;
  return std::nullopt;
}

// With an empty command the hint points at the general help. For example, usage("lock", "unknown
// option: --x") throws "unknown option: --x (see orvel-vault lock --help)". Being noreturn lets
// the callers below test and move on without else branches.
[[noreturn]] void usage(const std::string& command, const std::string& what) {
  const std::string see =
      command.empty() ? "orvel-vault help" : "orvel-vault " + command + " --help";
  throw UsageError{what + " (see " + see + ")"};
}

}  // namespace

// argv[0] is skipped. The first argument picks help, version or a command; a scan for --help comes
// next, then the option loop, then the checks that relate options to each other. A Request with
// text means show it and stop.
Request parseArgs(const std::vector<std::string>& argv) {
  const int argc = static_cast<int>(argv.size());
  // Only the program name was given.
  if (argc < 2) usage("", "missing command");
  const std::string first = argv[1];
  if (first == "-h" || first == "--help") return {HELP, {}};
  // Adjacent literals join at compile time, so the returned view refers to static storage like the
  // help texts do.
  if (first == "--version") return {"orvel-vault " ORVEL_TOOL_VERSION "\n", {}};
  if (first == "help") {
    if (argc == 2) return {HELP, {}};
    // Any count other than one command after "help" fails. For example, "help lock open" gives
    // "help takes one command".
    const auto text = argc == 3 ? helpFor(argv[2]) : std::nullopt;
    if (!text)
      usage("", argc == 3 ? "no such command: " + std::string(argv[2]) : "help takes one command");
    return {text, {}};
  }
  if (!helpFor(first)) usage("", "unknown command: " + first);

  Args args;
  args.command = first;
  // These flags gate which options each command accepts; selftest matches none, so every option is
  // unknown to it.
  const bool lock = first == "lock", open = first == "open", inspect = first == "inspect";
  // --help wins over any other mistake on the line.
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Words after "--" are INPUT, so "open -- --help" opens a file named --help instead of showing
    // help.
    if (arg == "--") break;
    if (arg == "-h" || arg == "--help") return {helpFor(first), {}};
  }

  // Set by the first "--". A later "--" is then taken as an INPUT name.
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
      // "--mode=share" splits into "--mode" and "share". "--output=" gives an empty value, which
      // is refused after the loop.
      if (const auto eq = arg.find('='); eq != std::string_view::npos) {
        name = arg.substr(0, eq);
        value = arg.substr(eq + 1);
        inlineValue = true;
      }
      const std::string option(name);
      bool* flag = nullptr;
      std::optional<std::string>* slot = nullptr;
      // An option valid for another command falls through to "unknown option". For example, --json
      // given to lock.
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
        // A flag given with "=" is refused; for example, "--force=yes".
        if (inlineValue) usage(first, option + " takes no value");
        if (*flag) usage(first, "repeated option: " + option);
        *flag = true;
        continue;
      }
      // A repeated value option is refused even when both values are equal.
      if (slot->has_value()) usage(first, "repeated option: " + option);
      if (!inlineValue) {
        // The next argument is taken as the value whatever it looks like. For example, "-o -" sets
        // output to "-".
        if (i + 1 >= argc) usage(first, "missing value for " + option);
        value = argv[++i];
      }
      *slot = std::string(value);
      continue;
    }
    // A lone "-" passes as INPUT, meaning standard input. Any other word starting with a dash is
    // refused unless it comes after "--".
    if (arg.size() > 1 && arg.front() == '-' && !onlyPositional)
      usage(first, "unknown option: " + std::string(arg));
    // Any positional word is refused for selftest, "-" included.
    if (first == "selftest") usage(first, "selftest takes no input");
    if (args.input) usage(first, "more than one INPUT");
    args.input = std::string(arg);
  }
  // Values are checked only after the whole line is read, so an unknown option or a missing value
  // is reported first.
  if (args.mode && !isVaultMode(*args.mode)) usage(first, "--mode must be self or share");
  if (args.preset && !findPreset(*args.preset))
    usage(first, "--preset must be quick, strong or vault");
  if (args.format && *args.format != "file" && *args.format != "sheet" && *args.format != "text")
    usage(first, "--format must be file, sheet or text");
  if (args.generate && args.passphraseFile)
    usage(first, "--generate and --passphrase-file exclude each other");
  if (args.force && !args.output) usage(first, "--force needs --output FILE");
  if (args.output && args.output->empty()) usage(first, "--output needs a file name");
  // No INPUT, or an INPUT of "-", means the vault or message is read from standard input.
  const auto fromStdin = [](const std::optional<std::string>& p) { return !p || *p == "-"; };
  // A phrase file of "-" would also read standard input, which cannot carry both.
  if (args.passphraseFile && *args.passphraseFile == "-" && fromStdin(args.input))
    usage(first, "standard input cannot hold both the phrase and the INPUT");
  // An empty text tells the caller to run args.command.
  return {std::nullopt, std::move(args)};
}

}  // namespace orvel::tool
