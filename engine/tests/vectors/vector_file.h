// The layout of one file of testdata/vectors/: "name: value" header lines, an empty line, then
// the body exactly as it stands. Shared by the generator and the native runner.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orvel/codec.h"
#include "orvel/json.h"
#include "orvel/secret.h"
#include "orvel/vault.h"

namespace orvel::vectors {

struct VectorFile {
  std::vector<std::pair<std::string, std::string>> header;  // in file order
  std::string body;

  bool has(std::string_view name) const {
    for (const auto& [key, value] : header)
      if (key == name) return true;
    return false;
  }

  const std::string& raw(std::string_view name) const {
    for (const auto& [key, value] : header)
      if (key == name) return value;
    throw std::runtime_error("vector has no " + std::string(name) + " line");
  }

  // Header values other than kind, expect, code, comment and the hex members are JSON; strings
  // may hold escaped unpaired surrogates, so they are read by the engine's own reader.
  Json json(std::string_view name) const { return parseJson(raw(name)); }

  std::string text(std::string_view name) const { return json(name).get<std::string>(); }

  // The message given either whole or as a piece repeated a number of times.
  std::string message() const {
    if (has("message")) return text("message");
    const std::string piece = text("message_repeat");
    const auto count = json("message_count").get<std::size_t>();
    std::string out;
    out.reserve(piece.size() * count);
    for (std::size_t i = 0; i < count; ++i) out += piece;
    return out;
  }

  Bytes hex(std::string_view name) const {
    const std::string& text = raw(name);
    Bytes out(text.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i)
      out[i] = static_cast<std::uint8_t>(std::stoi(text.substr(2 * i, 2), nullptr, 16));
    return out;
  }

  // The vault that a lock file's inputs give.
  Json lock() const {
    const std::string plaintext = message();
    const std::string phrase = text("phrase");
    const std::string mode = text("mode");
    LockOptions o;
    o.plaintext = plaintext;
    o.password = asBytes(phrase);
    o.mode = mode;
    o.salt = hex("salt");
    o.opslimit = json("opslimit").get<double>();
    o.memlimit = json("memlimit").get<double>();
    o.createdAt = text("created_at");
    if (raw("layout") == "1") {
      o.layout = VaultLayout::v1;
      o.contentNonce = hex("nonce");
      return lockVault(std::move(o));
    }
    o.wrapNonce = hex("wrap_nonce");
    o.contentNonce = hex("content_nonce");
    const Bytes key = hex("vault_key");
    o.vaultKey = SecretBytes(key.data(), key.size());
    return lockVault(std::move(o));
  }

  std::string write() const {
    std::string out;
    for (const auto& [key, value] : header) out += key + ": " + value + "\n";
    out += "\n";
    out += body;
    return out;
  }

  static VectorFile read(std::string_view text) {
    VectorFile file;
    std::size_t at = 0;
    for (;;) {
      const std::size_t end = text.find('\n', at);
      if (end == std::string_view::npos) throw std::runtime_error("vector header does not end");
      const std::string_view line = text.substr(at, end - at);
      at = end + 1;
      if (line.empty()) break;
      const std::size_t colon = line.find(": ");
      if (colon == std::string_view::npos) throw std::runtime_error("bad vector header line");
      file.header.emplace_back(line.substr(0, colon), line.substr(colon + 2));
    }
    file.body = text.substr(at);
    return file;
  }
};

}  // namespace orvel::vectors
