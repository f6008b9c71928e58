// The app origin: the one address the window shows, served from the document set. Each web view
// has its own (WebKitGTK a custom scheme, WebView2 a reserved name under the loopback domain), and
// each shell uses its one value for serving requests, for its navigation checks, for its message
// checks and in the bridge script it puts into the page.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvel::host {

struct AppOrigin {
  std::string_view scheme;
  std::string_view host;

  // "scheme://host", as the page's location names it.
  std::string origin() const;
  // The window document's address.
  std::string startUri() const;
  // Every address of the origin, as the web views' filters and allow lists write it.
  std::string pattern() const;
};

// Served by a URI scheme handler, which WebKit lets the page treat as a secure context.
inline constexpr AppOrigin WEBKIT_APP_ORIGIN{"orvel", "app"};
// Plain HTTP on a name under the loopback domain: the web view answers it from the embedded
// document set and never resolves it on a network.
inline constexpr AppOrigin WEBVIEW2_APP_ORIGIN{"http", "orvel.localhost"};

// The path of a request to `origin` ("/index.html"), without query or fragment; nothing for any
// other address: another scheme, a look-alike host, a port or user information included.
std::optional<std::string> appOriginPath(const AppOrigin& origin, std::string_view uri);

// Whether `uri` is an address of `origin`: the only place the window may show, and the only
// documents whose messages the host takes.
bool isAppUri(const AppOrigin& origin, std::string_view uri);

}  // namespace orvel::host
