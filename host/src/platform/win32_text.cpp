// UTF-8 and UTF-16 at the Windows seam.
#include "platform/win32_text.h"

#include <windows.h>

#include "utf8.h"

namespace orvel::host {

std::optional<std::wstring> toUtf16(std::string_view text) {
  // utf8Problem judges first, so the host refuses exactly what the engine's decoder refuses;
  // MB_ERR_INVALID_CHARS is a second guard.
  if (utf8Problem(text)) return std::nullopt;
  // Empty input is answered directly, because the conversion returns 0 for zero-length input, and
  // that would read as failure.
  if (text.empty()) return std::wstring();
  const int size = static_cast<int>(text.size());
  // The first call, with no buffer, returns the length needed in UTF-16 units, and the second call
  // fills a string of that length.
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  if (n <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), n);
  return wide;
}

std::optional<std::string> toUtf8(std::wstring_view text) {
  // Empty input is handled here for the same reason as in toUtf16.
  if (text.empty()) return std::string();
  const int size = static_cast<int>(text.size());
  // WC_ERR_INVALID_CHARS makes a lone surrogate fail, so n is 0 and the result is nothing instead
  // of a replacement character.
  const int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), size, nullptr, 0,
                                    nullptr, nullptr);
  if (n <= 0) return std::nullopt;
  std::string narrow(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), size, narrow.data(), n, nullptr,
                      nullptr);
  return narrow;
}

namespace {

std::optional<std::wstring> extendedForm(std::optional<std::wstring> wide) {
  // Paths shorter than MAX_PATH are left as they are, as is a failed conversion.
  if (!wide || wide->size() < MAX_PATH) return wide;
  const auto isSeparator = [](wchar_t c) { return c == L'\\' || c == L'/'; };
  // This needs a letter, a colon and then a separator, so a drive-relative "C:v.json" does not
  // qualify. Relative paths are also returned unchanged below.
  const bool driveAbsolute = wide->size() > 2 && (*wide)[1] == L':' && isSeparator((*wide)[2]);
  // "\\server\share\...", but not a name already in the "\\?\" or "\\.\" forms.
  const bool unc =
      isSeparator((*wide)[0]) && isSeparator((*wide)[1]) &&
      !(wide->size() > 3 && ((*wide)[2] == L'?' || (*wide)[2] == L'.') && isSeparator((*wide)[3]));
  if (!driveAbsolute && !unc) return wide;
  for (wchar_t& c : *wide) {
    if (c == L'/') c = L'\\';
  }
  if (unc) {
    // The two leading separators become "\\?\UNC\", so "\\server\share\x" becomes
    // "\\?\UNC\server\share\x".
    wide->replace(0, 2, L"\\\\?\\UNC\\");
  } else {
    // A drive path such as "C:\a\b" becomes "\\?\C:\a\b".
    wide->insert(0, L"\\\\?\\");
  }
  return wide;
}

}  // namespace

std::optional<std::wstring> toSystemPath(std::string_view path) {
  return extendedForm(toUtf16(path));
}

std::optional<std::wstring> toFullSystemPath(std::string_view path) {
  std::optional<std::wstring> wide = toUtf16(path);
  // An empty path is returned empty without asking the system, as is a failed conversion.
  if (!wide || wide->empty()) return wide;
  // Already absolute in an extended or device form: as it is.
  if (wide->starts_with(L"\\\\?\\") || wide->starts_with(L"\\\\.\\")) return wide;
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    // GetFullPathNameW resolves against the current folder. It returns the length without the
    // terminator when the buffer suffices, or the size it needs otherwise; the loop grows the
    // buffer just as environment does.
    const DWORD n =
        GetFullPathNameW(wide->c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    // If the system cannot resolve the path, the converted path is used as given, still extended
    // when long.
    if (n == 0) return extendedForm(std::move(wide));
    if (n < full.size()) {
      full.resize(n);
      return extendedForm(std::move(full));
    }
    full.resize(n);
  }
}

std::string systemMessage(unsigned long error) {
  wchar_t* buffer = nullptr;
  // FORMAT_MESSAGE_ALLOCATE_BUFFER has the system allocate the text, which is why the address of
  // the pointer is passed and why LocalFree follows.
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  // With no text, the buffer stays null and n is 0, which yields an empty string and the numeric
  // fallback below.
  std::wstring text(buffer ? buffer : L"", n);
  LocalFree(buffer);
  // System messages end in "\r\n", and sometimes a space; for example, "Access is denied.\r\n" is
  // trimmed to "Access is denied.".
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
    text.pop_back();
  }
  if (text.empty()) return "system error " + std::to_string(error);
  return toUtf8(text).value_or("system error " + std::to_string(error));
}

}  // namespace orvel::host
