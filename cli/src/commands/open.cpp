// open: a vault and its phrase in, the message out.
#include <unistd.h>

#include <string>

#include "commands.h"
#include "failure.h"
#include "input.h"
#include "orvel/secret.h"
#include "orvel/vault.h"
#include "output.h"
#include "phrase.h"
#include "spinner.h"
#include "terminal.h"

namespace orvel::tool {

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

}  // namespace orvel::tool
