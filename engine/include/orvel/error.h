// The engine's one exception type: it carries exactly the user-facing message, nothing else.
#pragma once

#include <exception>
#include <string>

namespace orvel {

class VaultError : public std::exception {
 public:
  explicit VaultError(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& message() const noexcept { return message_; }

 private:
  std::string message_;
};

}  // namespace orvel
