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
    // Every check that needs no phrase comes before the phrase is asked for.
    vault = readVaultDocument(&input.vault);
    checkVaultWithoutPhrase(vault);
  } catch (const VaultError& e) {
    failAbout(input.name, e);
  }
  SecretBytes phrase =
      args.passphraseFile ? phraseFromFile(*args.passphraseFile) : promptPhrase("Phrase: ");
  // The message lives in secret storage from the moment it is opened, wiped on every path out.
  SecretText message;
  try {
    Spinner spinner("Opening...");
    message = openVault(std::move(vault), phrase.span());
  } catch (const VaultError& e) {
    failAbout(input.name, e);
  }
  phrase.wipe();
  if (isTerminal(STDOUT_FILENO)) {
    const std::string_view text = message.view();
    writeShown(text);
    // A terminal's next prompt starts on a line of its own; a pipe or a file gets the exact bytes.
    if (text.empty() || text.back() != '\n') writeAll("\n");
  } else {
    writeAll(message.view());
  }
  return 0;
}

}  // namespace orvel::tool
