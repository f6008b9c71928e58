// The embedded document set served at the app origin, and the content policy of the window
// document with its per-load style nonce.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvel::host {

inline constexpr std::string_view STYLE_NONCE_PLACEHOLDER = "__ORVEL_STYLE_NONCE__";

struct HttpResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // Content-Type among them
  std::string body;

  const std::string* header(std::string_view name) const;
};

// The policy the window document is served under. The bridge's transport is a script message
// handler, not a request, so connections need nothing beyond 'self'.
std::string contentPolicy(std::string_view styleNonce);

// The policy of the background worker, served with its script: a worker takes its policy from its
// own response, not from the document that starts it, and would otherwise have none.
std::string workerPolicy();

// 128 bits from the system's random source, base64.
std::string newStyleNonce();

std::string mediaTypeFor(std::string_view name);

class DocumentSet {
 public:
  // Entries keyed by their name with a leading slash, e.g. "/index.html".
  explicit DocumentSet(std::map<std::string, std::string, std::less<>> entries)
      : entries_(std::move(entries)) {}

  const std::string* find(std::string_view name) const;
  std::vector<std::string> names() const;

  // Answers a request path of the app origin. The window document gets a fresh nonce from
  // `drawNonce` in both its policy header and its style element; names outside the set get 404.
  HttpResponse serve(std::string_view path, const std::function<std::string()>& drawNonce) const;

 private:
  std::map<std::string, std::string, std::less<>> entries_;
};

}  // namespace orvel::host
