// The printable recovery sheet: plain words for the user, every recorded value, and the whole vault
// between the two marker lines that parseVaultInput looks for.
#pragma once

#include <string>
#include <string_view>

#include "orvel/json.h"

// Where the web version of the vault page is published. Build settings: the native build passes
// them from CMake; the defaults below keep the page's build, which passes nothing, in step.
#ifndef ORVEL_WEB_ADDRESS
#define ORVEL_WEB_ADDRESS "orvel.app"
#endif
#ifndef ORVEL_CHAT_SCRIPT_NAME
#define ORVEL_CHAT_SCRIPT_NAME "chat.js"
#endif
#ifndef ORVEL_SODIUM_SCRIPT_NAME
#define ORVEL_SODIUM_SCRIPT_NAME "sodium.js"
#endif
#ifndef ORVEL_SCRIPT_KIND
#define ORVEL_SCRIPT_KIND "JavaScript"
#endif

namespace orvel {

inline constexpr std::string_view WEB_ADDRESS = ORVEL_WEB_ADDRESS;
inline constexpr std::string_view CHAT_SCRIPT_NAME = ORVEL_CHAT_SCRIPT_NAME;
inline constexpr std::string_view SODIUM_SCRIPT_NAME = ORVEL_SODIUM_SCRIPT_NAME;
inline constexpr std::string_view SCRIPT_KIND = ORVEL_SCRIPT_KIND;

// The sheet text, LF line ends, one after the last line. The V2 layout when `schema` is the V2
// schema, the V1 layout otherwise. Holds nothing the vault does not hold: its fields as the vault
// reads (readVaultDocument), or, for a document that does not read, its members as they stand.
std::string buildRecoverySheet(const Json& vault, std::string_view downloadFilename,
                               std::string_view envelopeId);

}  // namespace orvel
