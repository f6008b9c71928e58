// Writing plain text to the Windows clipboard, CF_UNICODETEXT.
#include "platform/win32_clipboard.h"

#include <cstring>
#include <thread>

#include "platform/win32_text.h"

namespace orvel::host {

Win32Clipboard::Win32Clipboard() {
  // Without an owner window, EmptyClipboard leaves the clipboard ownerless and SetClipboardData
  // fails; a message-only window owns it without showing anything.
  owner_ = CreateWindowExW(0, L"STATIC", L"Orvel clipboard", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
  if (!owner_) openFailure_ = systemMessage(GetLastError());
}

Win32Clipboard::~Win32Clipboard() {
  if (owner_) DestroyWindow(owner_);
}

std::optional<std::string> Win32Clipboard::setText(const std::string& text) {
  std::lock_guard lock(mutex_);
  if (openFailure_) return openFailure_;
  const std::optional<std::wstring> wide = toUtf16(text);
  if (!wide) return "the text is not valid UTF-8";

  const std::size_t bytes = (wide->size() + 1) * sizeof(wchar_t);
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (!memory) return systemMessage(GetLastError());
  void* target = GlobalLock(memory);
  std::memcpy(target, wide->c_str(), bytes);
  GlobalUnlock(memory);

  // Another program may hold the clipboard for a moment; try a few times before giving up.
  bool opened = false;
  for (int attempt = 0; attempt < 10 && !(opened = OpenClipboard(owner_)); ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!opened) {
    const DWORD error = GetLastError();
    GlobalFree(memory);
    return systemMessage(error);
  }
  std::optional<std::string> failure;
  if (!EmptyClipboard()) {
    failure = systemMessage(GetLastError());
  } else if (!SetClipboardData(CF_UNICODETEXT, memory)) {
    failure = systemMessage(GetLastError());
  }
  CloseClipboard();
  // Once set, the clipboard owns the memory.
  if (failure) GlobalFree(memory);
  return failure;
}

}  // namespace orvel::host
