// The engine tests' one helper header: files and case tables under testdata/, the known-answer
// vaults by name, hex, lock options from a table row, a cheap lock, and what a failing call threw.
#pragma once

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string>

#include "orvel/codec.h"
#include "orvel/constants.h"
#include "orvel/error.h"
#include "orvel/json.h"
#include "orvel/secret.h"
#include "orvel/vault.h"

namespace orvel::test {

// What a call that fails throws: the code's name and the message, or "(no error)" for both.
struct Failure {
  std::string code, message;
};

inline Failure failureOf(auto&& call) {
  try {
    call();
  } catch (const VaultError& e) {
    return {std::string(errorCodeName(e.code())), e.message()};
  }
  return {"(no error)", "(no error)"};
}

// The message of the VaultError a call throws, or "(no error)".
inline std::string errorOf(auto&& call) {
  return failureOf(call).message;
}

inline std::string testdataPath(const std::string& name) {
  return std::string(ORVEL_TESTDATA) + "/" + name;
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline std::string readTestData(const std::string& name) { return readFile(testdataPath(name)); }

// A file under testdata/ read as the engine reads a vault.
inline Json readTestJson(const std::string& name) {
  return parseJson(readTestData(name));
}

inline const nlohmann::json& cases() {
  static const nlohmann::json table = nlohmann::json::parse(readTestData("engine_cases.json"));
  return table;
}

inline Bytes fromHex(const std::string& hex) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

inline std::span<const std::uint8_t> bytesOf(const std::string& s) { return asBytes(s); }

// Lock options from a table row; strings the row holds must outlive the options.
inline LockOptions lockOptionsFrom(const nlohmann::json& o) {
  LockOptions opts;
  if (o.contains("plaintext")) opts.plaintext = o["plaintext"].get_ref<const std::string&>();
  if (o.contains("password")) opts.password = bytesOf(o["password"].get_ref<const std::string&>());
  if (o.contains("mode")) opts.mode = o["mode"].get_ref<const std::string&>();
  if (o.contains("saltHex")) opts.salt = fromHex(o["saltHex"]);
  if (o.contains("wrapNonceHex")) opts.wrapNonce = fromHex(o["wrapNonceHex"]);
  if (o.contains("contentNonceHex")) opts.contentNonce = fromHex(o["contentNonceHex"]);
  if (o.contains("vaultKeyHex")) {
    Bytes key = fromHex(o["vaultKeyHex"]);
    opts.vaultKey = SecretBytes(key.data(), key.size());
    crypto::memzero(key.data(), key.size());
  }
  if (o.contains("opslimit")) opts.opslimit = o["opslimit"].get<double>();
  if (o.contains("memlimit")) opts.memlimit = o["memlimit"].get<double>();
  if (o.contains("createdAt")) opts.createdAt = o["createdAt"];
  return opts;
}

inline LockOptions lockOptionsV1From(const nlohmann::json& o) {
  LockOptions opts;
  opts.layout = VaultLayout::v1;
  opts.plaintext = o["plaintext"].get_ref<const std::string&>();
  opts.password = bytesOf(o["password"].get_ref<const std::string&>());
  opts.mode = o["mode"].get_ref<const std::string&>();
  opts.salt = fromHex(o["saltHex"]);
  opts.contentNonce = fromHex(o["nonceHex"]);
  opts.opslimit = o["opslimit"].get<double>();
  opts.memlimit = o["memlimit"].get<double>();
  opts.createdAt = o["createdAt"];
  return opts;
}

// A known-answer row of engine_cases.json by its layout ("v2", "v1"), never by its place.
inline const nlohmann::json& kat(const std::string& layout) {
  for (const auto& k : cases()["kat"])
    if (k["layout"] == layout) return k;
  throw std::runtime_error("no known-answer vault " + layout);
}

inline Json katVault(const std::string& layout) {
  return readTestJson(kat(layout)["file"]);
}

// Lock options at the smallest costs the engine accepts, so that round trips stay fast. The
// message and phrase must outlive the options.
inline LockOptions cheapLockOptions(std::string_view message, std::string_view phrase) {
  LockOptions options;
  options.plaintext = message;
  options.password = asBytes(phrase);
  options.mode = "self";
  options.opslimit = MIN_OPSLIMIT;
  options.memlimit = MIN_MEMLIMIT;
  return options;
}

inline Json lockCheaply(std::string_view message, std::string_view phrase) {
  return lockVault(cheapLockOptions(message, phrase));
}

}  // namespace orvel::test
