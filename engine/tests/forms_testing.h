// Helpers shared by the tests of the input forms, the recovery sheet, the strength meter and the
// self-test: fixtures from the shared test data folder and a cheap lock for round trips.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include "orvel/json.h"
#include "orvel/vault.h"

namespace orvel::testing {

inline std::string readTestData(const std::string& name) {
  std::ifstream in(std::string(ORVEL_TESTDATA) + "/" + name, std::ios::binary);
  if (!in) throw std::runtime_error("missing test data: " + name);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline Json readTestJson(const std::string& name) {
  return parseJson(readTestData(name));
}

// The smallest parameters the engine accepts, so that round trips stay fast.
inline Json lockCheaply(std::string_view message, std::string_view phrase) {
  LockOptions options;
  options.plaintext = message;
  options.password = asBytes(phrase);
  options.mode = "self";
  options.opslimit = 1;
  options.memlimit = 8388608;
  return encryptVault(std::move(options));
}

}  // namespace orvel::testing
