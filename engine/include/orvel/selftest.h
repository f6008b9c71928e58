// The start-up self-test: both layouts lock and open, a wrong phrase and a tampered ciphertext are
// refused. The panels stay disabled unless it passes.
#pragma once

#include <functional>
#include <string>

#include "orvel/json.h"
#include "orvel/vault.h"

namespace orvel {

// The engine operations the self-test exercises; tests swap one for a broken one.
struct SelfTestEngine {
  std::function<Json(LockOptions)> lock = orvel::lockVault;
  std::function<SecretText(VaultDocument, std::span<const std::uint8_t>)> open =
      [](VaultDocument doc, std::span<const std::uint8_t> password) {
        return orvel::openVault(std::move(doc), password);
      };
};

// Returns when every step passed; throws VaultError with the first failed step's message, or with
// the engine's own error where a lock or an expected open failed.
void runSelfTest(const SelfTestEngine& engine);
void runSelfTest();

}  // namespace orvel
