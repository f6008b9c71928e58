// Serving the embedded document set: media types, security headers, and the window document's
// style nonce.
#include "document_set.h"

#include <array>

#include "orvel/crypto.h"

namespace orvel::host {
namespace {

constexpr std::string_view WINDOW_DOCUMENT = "/index.html";
// The vault logic, which the window document also starts as its background worker.
constexpr std::string_view WORKER_SCRIPT = "/chat.js";

std::string base64(const unsigned char* data, std::size_t size) {
  static constexpr char ALPHABET[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < size; i += 3) {
    const unsigned n =
        (data[i] << 16) | (i + 1 < size ? data[i + 1] << 8 : 0) | (i + 2 < size ? data[i + 2] : 0);
    out += ALPHABET[(n >> 18) & 63];
    out += ALPHABET[(n >> 12) & 63];
    out += i + 1 < size ? ALPHABET[(n >> 6) & 63] : '=';
    out += i + 2 < size ? ALPHABET[n & 63] : '=';
  }
  return out;
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

const std::string* HttpResponse::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (key == name) return &value;
  }
  return nullptr;
}

std::string contentPolicy(std::string_view styleNonce) {
  // Scripts come from the set itself only: a data: or blob: script source would let injected
  // markup run code, and nothing in the set needs one.
  return "default-src 'none'; "
         "script-src 'self' 'wasm-unsafe-eval'; "
         "style-src 'self' 'unsafe-inline' 'nonce-" +
         std::string(styleNonce) +
         "'; "
         "img-src 'self' data: blob:; "
         "connect-src 'self'; "
         "worker-src 'self'; "
         "form-action 'none'; "
         "base-uri 'none'; "
         "frame-ancestors 'none'";
}

std::string workerPolicy() {
  return "default-src 'none'; script-src 'self' 'wasm-unsafe-eval'";
}

std::string newStyleNonce() {
  // The engine's random source: it never falls back to predictable bytes.
  std::array<unsigned char, 16> bytes{};
  crypto::randomBytes(bytes.data(), bytes.size());
  return base64(bytes.data(), bytes.size());
}

std::string mediaTypeFor(std::string_view name) {
  if (name.ends_with(".html")) return "text/html; charset=utf-8";
  if (name.ends_with(".css")) return "text/css; charset=utf-8";
  if (name.ends_with(".js")) return "text/javascript; charset=utf-8";
  if (name.ends_with(".wasm")) return "application/wasm";
  if (name.ends_with(".json")) return "application/json";
  if (name.ends_with(".png")) return "image/png";
  if (name.ends_with(".svg")) return "image/svg+xml";
  return "application/octet-stream";
}

const std::string* DocumentSet::find(std::string_view name) const {
  const auto entry = entries_.find(name);
  return entry == entries_.end() ? nullptr : &entry->second;
}

std::vector<std::string> DocumentSet::names() const {
  std::vector<std::string> names;
  for (const auto& entry : entries_) names.push_back(entry.first);
  return names;
}

HttpResponse DocumentSet::serve(std::string_view path,
                                const std::function<std::string()>& drawNonce) const {
  const std::string_view name = path.empty() || path == "/" ? WINDOW_DOCUMENT : path;
  HttpResponse response;
  response.headers = {{"X-Content-Type-Options", "nosniff"}, {"Cache-Control", "no-store"}};
  const std::string* content = find(name);
  if (!content) {
    response.status = 404;
    response.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
    response.body = "not found";
    return response;
  }
  response.headers.emplace_back("Content-Type", mediaTypeFor(name));
  response.body = *content;
  if (name == WINDOW_DOCUMENT) {
    const std::string nonce = drawNonce();
    replaceAll(response.body, "nonce=\"" + std::string(STYLE_NONCE_PLACEHOLDER) + "\"",
               "nonce=\"" + nonce + "\"");
    response.headers.emplace_back("Content-Security-Policy", contentPolicy(nonce));
  } else if (name == WORKER_SCRIPT) {
    // As a script of the document the header means nothing; as the worker's script it is the
    // worker's whole policy.
    response.headers.emplace_back("Content-Security-Policy", workerPolicy());
  }
  return response;
}

}  // namespace orvel::host
