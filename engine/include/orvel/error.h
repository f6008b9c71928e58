// The engine's one exception type: the user-facing message, exactly, and beside it a code that
// callers branch on. Code never looks at the message; people read it.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace orvel {

// What kind of failure an error is. The numbers cross to the page as the reply status, so 0
// (success) is never one of them and a value, once given, keeps its number.
enum class ErrorCode : std::uint8_t {
  BadInput = 1,        // an argument or pasted text the engine cannot use: empty, out of range, not
                       // well-formed JSON, base64url or UTF-8
  MissingPhrase = 2,   // no phrase was given
  Malformed = 3,       // a vault document lacks a member or has one of the wrong shape or length
  Unsupported = 4,     // a schema, algorithm or cost this build does not open
  TooLarge = 5,        // a message, vault or JSON nesting beyond the engine's caps
  WrongPhrase = 6,     // the key did not unwrap: a wrong phrase, or bound fields changed
  Tampered = 7,        // the key unwrapped but the content did not open
  SelfTestFailed = 8,  // a step of the start-up self-test did not hold
  Internal = 9,        // the crypto library or the engine itself failed
};

// The code's stable name, as the shared case tables and the page spell it.
constexpr std::string_view errorCodeName(ErrorCode code) {
  switch (code) {
    case ErrorCode::BadInput:
      return "bad-input";
    case ErrorCode::MissingPhrase:
      return "missing-phrase";
    case ErrorCode::Malformed:
      return "malformed";
    case ErrorCode::Unsupported:
      return "unsupported";
    case ErrorCode::TooLarge:
      return "too-large";
    case ErrorCode::WrongPhrase:
      return "wrong-phrase";
    case ErrorCode::Tampered:
      return "tampered";
    case ErrorCode::SelfTestFailed:
      return "self-test-failed";
    case ErrorCode::Internal:
      return "internal";
  }
  return "internal";
}

inline constexpr ErrorCode ALL_ERROR_CODES[] = {
    ErrorCode::BadInput,    ErrorCode::MissingPhrase,  ErrorCode::Malformed,
    ErrorCode::Unsupported, ErrorCode::TooLarge,       ErrorCode::WrongPhrase,
    ErrorCode::Tampered,    ErrorCode::SelfTestFailed, ErrorCode::Internal};

class VaultError : public std::exception {
 public:
  VaultError(ErrorCode code, std::string message) : code_(code), message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& message() const noexcept { return message_; }
  ErrorCode code() const noexcept { return code_; }

 private:
  ErrorCode code_;
  std::string message_;
};

}  // namespace orvel
