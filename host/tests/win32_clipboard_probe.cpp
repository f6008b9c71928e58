// Puts the UTF-8 content of a file on the clipboard through the Windows backend, for the test
// that reads it back from the X side.
//   win32_clipboard_probe.exe FILE
#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/win32_clipboard.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  orvel::host::Win32Clipboard clipboard;
  if (const auto failure = clipboard.setText(text.str())) {
    std::fprintf(stderr, "clipboard write failed: %s\n", failure->c_str());
    return 1;
  }
  return 0;
}
