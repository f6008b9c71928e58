// Prints the bridge script a web view gets, for the script's tests in Node:
//   print_bridge_script webkit | webview2
#include <cstring>
#include <iostream>

#include "bridge_script.h"

int main(int argc, char** argv) {
  using orvel::host::BridgeTransport;
  if (argc == 2 && std::strcmp(argv[1], "webkit") == 0) {
    std::cout << orvel::host::bridgeScript(BridgeTransport::WebKitMessageHandler);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "webview2") == 0) {
    std::cout << orvel::host::bridgeScript(BridgeTransport::WebView2WebMessage);
    return 0;
  }
  std::cerr << "usage: print_bridge_script webkit | webview2\n";
  return 2;
}
