// Shared helpers of the engine tests: the case tables under testdata/, hex, and lock options from
// a table row.
#pragma once

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "orvel/codec.h"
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

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline std::string testdataPath(const std::string& name) { return std::string(ORVEL_TESTDATA) + "/" + name; }

inline const nlohmann::json& cases() {
  static const nlohmann::json table = nlohmann::json::parse(readFile(testdataPath("engine_cases.json")));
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

inline LockOptionsV1 lockOptionsV1From(const nlohmann::json& o) {
  LockOptionsV1 opts;
  opts.plaintext = o["plaintext"].get_ref<const std::string&>();
  opts.password = bytesOf(o["password"].get_ref<const std::string&>());
  opts.mode = o["mode"].get_ref<const std::string&>();
  opts.salt = fromHex(o["saltHex"]);
  opts.nonce = fromHex(o["nonceHex"]);
  opts.opslimit = o["opslimit"].get<double>();
  opts.memlimit = o["memlimit"].get<double>();
  opts.createdAt = o["createdAt"];
  return opts;
}

inline const nlohmann::json& kat(const std::string& layout) {
  for (const auto& k : cases()["kat"])
    if (k["layout"] == layout) return k;
  throw std::runtime_error("no known-answer vault " + layout);
}

inline Json katVault(const std::string& layout) {
  return parseJson(readFile(testdataPath(kat(layout)["file"])));
}

}  // namespace orvel::test
