// The vault document as a JSON value tree, its reader and its two writers (canonical and pretty).
// Numbers are always held as doubles and strings as UTF-8, as the page's JSON reader would see
// them; an unpaired surrogate, which JSON can escape and the page holds as one code unit, is held
// as the three bytes its code point would take in UTF-8 (ED A0..BF xx), which well-formed UTF-8
// never has.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace orvel {

// Members keep the order in which they were read or built; the pretty form depends on it.
using Json = nlohmann::ordered_json;

// RFC 8259 as ECMAScript's JSON.parse applies it: any top-level value, only the four JSON
// white-space characters, every number the nearest double (out of range: +-Infinity), the last of
// duplicate members wins (in the place of the first), an escaped unpaired surrogate is kept.
// Throws VaultError with the reader's own message.
Json parseJson(std::string_view text);

// parseJson's verdict and message without the tree: returns where parseJson would return a value,
// throws what it would throw, and holds no more than the open containers' stack meanwhile.
void checkJson(std::string_view text);

// Compact JSON with the members of every object sorted by UTF-16 code units; unpaired surrogates
// are written as escapes, so the text is well-formed UTF-8.
std::string canonicalJSON(const Json& value);

// Two-space indented JSON, members in held order, LF line ends, no final line break.
std::string prettyJSON(const Json& value);

// A held string as text to show: every unpaired surrogate becomes U+FFFD, as the page shows it.
std::string shownText(std::string_view held);

// ECMAScript Number::toString: shortest round-trip digits, exponent form outside 1e-6..1e21,
// negative zero as "0", NaN and the infinities as "NaN", "Infinity", "-Infinity".
std::string formatNumber(double value);

// How error messages embed a document value; nullptr means absent (renders as "undefined").
std::string renderValue(const Json* value);

// Looks up a member of an object; nullptr when `value` is not an object or has no such member.
const Json* member(const Json* value, std::string_view name);

}  // namespace orvel
