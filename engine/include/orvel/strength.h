// The phrase strength meter (a gate against weak phrases, not an entropy measure) and the
// four-word phrase generator.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "orvel/secret.h"

namespace orvel {

struct StrengthResult {
  int score = 0;  // 0 to 7; below MIN_STRENGTH_SCORE the phrase may not lock a vault
  std::string label;
  std::string hint;
};

// The generator's 180 words, separated by single spaces.
inline constexpr std::string_view PASSPHRASE_WORDS =
    "able acid acre add age aim air ant ape arm army art ask atom auto "
    "baby back bad bag bake ball band bank bar barn base bat bath bay beam bean bear beat bed bee "
    "beef bell belt bend best bid big bike bill bird bit blue boat body bold bolt bone book boot "
    "born boss both bow bowl box boy bran brave bread bring brown brush bug build burn bus bush "
    "busy buy "
    "cab cage cake calf calm camp can cap car card care cart case cash cast cat catch cave cell "
    "chair chalk charm cheap chest chief chin chip city claim clay clean clear click cliff cloak "
    "clock cloth cloud club coal coast coat coin cold come cook cool corn cost couch count court "
    "cow crab crew crop cross crown cry cup curl "
    "daisy damp dance dark dawn day deal deep deer desk dial dig dim dish dive dock dog doll door "
    "dot dove down draft drag draw dream dress drift drive drop drum dry duck dust "
    "eagle ear earth east easy edge egg eight elbow elf elm";

// PASSPHRASE_WORDS split on runs of white space.
const std::vector<std::string_view>& passphraseWords();

// Scores a phrase given as UTF-8; lengths are UTF-16 code units, as the page counts them. Bytes
// that are not UTF-8 count as one replacement character each. Never fails.
StrengthResult passwordStrength(std::string_view phrase);

// Who asks the strength gate. The rule is the same for everyone; the refusal points at what each
// offers instead of a weak phrase (the window's generator button, the tool's --generate).
enum class GateAudience { page, tool };

struct StrengthGate {
  StrengthResult strength;
  bool passes = false;  // the score reaches MIN_STRENGTH_SCORE: the phrase may lock a vault
  std::string refusal;  // why a lock is refused, in the audience's words; empty when it passes
};

// The window's words for a phrase below the gate: the lock button's tooltip while it is disabled,
// and the refusal if a lock is tried all the same.
inline constexpr std::string_view WEAK_PHRASE_TOOLTIP =
    "Phrase is too weak. Use 4+ random words or the generator button.";
inline constexpr std::string_view WEAK_PHRASE_REFUSAL_PAGE =
    "Phrase is too weak to lock. Use 4+ random words or click the generator button.";
// The tool's refusal, pointing at its own generator.
inline constexpr std::string_view WEAK_PHRASE_REFUSAL_TOOL =
    "Phrase is too weak to lock. Use 4+ random words, or lock --generate for a generated phrase.";

// The one gate between a phrase and a lock. Never fails.
StrengthGate strengthGate(std::string_view phrase, GateAudience audience);

// word-word-word-word-DD from the crypto library's uniform random source, in secret storage.
SecretText generatePassphrase();

}  // namespace orvel
