// lock: a message and a phrase in, a vault out.
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>

#include "commands.h"
#include "failure.h"
#include "input.h"
#include "orvel/codec.h"
#include "orvel/constants.h"
#include "orvel/estimate.h"
#include "orvel/estimate_words.h"
#include "orvel/input.h"
#include "orvel/recovery_sheet.h"
#include "orvel/secret.h"
#include "orvel/strength.h"
#include "orvel/utf8.h"
#include "orvel/vault.h"
#include "output.h"
#include "phrase.h"
#include "spinner.h"
#include "terminal.h"

namespace orvel::tool {
namespace {

constexpr std::string_view MESSAGE_HINT =
    "orvel-vault: type the message, then press Ctrl-D at the start of a line to end it\n";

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

}  // namespace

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
    const SecretText generated = generatePassphrase();
    phrase = SecretBytes::fromText(generated.view());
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
    // Shown on purpose, once, to whoever asked for it: without it the vault stays shut. Written
    // in one piece from secret storage, which wipes itself.
    constexpr std::string_view PREFIX = "orvel-vault: generated phrase: ";
    SecretBytes shown(PREFIX.size() + phrase.size() + 1);
    std::copy(PREFIX.begin(), PREFIX.end(), shown.data());
    std::copy(phrase.data(), phrase.data() + phrase.size(), shown.data() + PREFIX.size());
    shown.data()[shown.size() - 1] = '\n';
    (void)!::write(STDERR_FILENO, shown.data(), shown.size());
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
    vault = lockVault(std::move(options));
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

}  // namespace orvel::tool
