// What the Windows shell puts into the page for a dropped or launch file, for the page's tests in
// Chromium:
//   webview2_drop_page forward                      the drop script injected at document start
//   webview2_drop_page answer SOURCE MESSAGE PATH   the script the shell runs once it has read
//                                                   PATH for that message (nothing: no drop)
//   webview2_drop_page launch PATH                  the script that hands over `orvel.exe PATH`
// PATH stands for the path WebView2 names for the message's file, or the command line's, and is
// read as the shell reads it, under the pick rules.
#include <cstring>
#include <iostream>

#include "page_host.h"
#include "platform/posix_file_system.h"
#include "platform/webview2_messages.h"

int main(int argc, char** argv) {
  using namespace orvel::host;
  if (argc == 2 && std::strcmp(argv[1], "forward") == 0) {
    std::cout << DROP_FORWARD_SCRIPT;
    return 0;
  }
  if (argc == 5 && std::strcmp(argv[1], "answer") == 0) {
    const std::optional<WebMessage> message = parseWebMessage(argv[2], argv[3]);
    const WebDrop* drop = message ? std::get_if<WebDrop>(&*message) : nullptr;
    if (!drop) return 0;
    PosixFileSystem files;
    std::cout << dropAnswerScript(*drop, loadDroppedFile(files, std::string(argv[4])));
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "launch") == 0) {
    PosixFileSystem files;
    std::cout << launchFileScript(loadLaunchFile(files, argv[2]));
    return 0;
  }
  std::cerr << "usage: webview2_drop_page forward | answer SOURCE MESSAGE PATH | launch PATH\n";
  return 2;
}
