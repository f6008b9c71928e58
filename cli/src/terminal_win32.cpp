// The terminal on Windows: the console, its echo switched off for a phrase and restored on every
// way out, read as UTF-16 and kept as UTF-8.
#include <io.h>
#include <windows.h>

#include <string>

#include "failure.h"
#include "orvel/secret.h"
#include "phrase.h"
#include "terminal.h"

namespace orvel::tool {
namespace {

// The console keeps its mode after the process ends, so an interrupted prompt restores it too.
HANDLE gConsoleIn = INVALID_HANDLE_VALUE;
DWORD gSavedMode = 0;
volatile LONG gConsoleMuted = 0;

}  // namespace

void restoreTty() {
  if (InterlockedExchange(&gConsoleMuted, 0)) SetConsoleMode(gConsoleIn, gSavedMode);
}

namespace {

BOOL WINAPI onConsoleInterrupt(DWORD) {
  restoreTty();
  return FALSE;  // and go on to the default: the process ends
}

}  // namespace

// A console, not a file or a pipe; the NUL device is a character device but no terminal.
bool isTerminal(int fd) {
  DWORD mode = 0;
  return GetConsoleMode(reinterpret_cast<HANDLE>(::_get_osfhandle(fd)), &mode) != 0;
}

// One line from the console with echo off, read as UTF-16 and kept as UTF-8.
TypedLine readMutedLine(std::string_view prompt, PhraseLine& line) {
  const HANDLE in = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, 0, nullptr);
  DWORD saved = 0;
  if (in == INVALID_HANDLE_VALUE || !GetConsoleMode(in, &saved)) {
    if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
    throw Failure{std::string(NO_TERMINAL)};
  }
  const HANDLE out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
  DWORD written = 0;
  if (out != INVALID_HANDLE_VALUE)
    WriteConsoleA(out, prompt.data(), static_cast<DWORD>(prompt.size()), &written, nullptr);
  gConsoleIn = in;
  gSavedMode = saved;
  SetConsoleCtrlHandler(onConsoleInterrupt, TRUE);
  SetConsoleMode(in, (saved | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT) & ~ENABLE_ECHO_INPUT);
  InterlockedExchange(&gConsoleMuted, 1);

  TypedLine typed;
  wchar_t units[2] = {};
  int pending = 0;  // a high surrogate waiting for its pair
  for (;;) {
    wchar_t unit = 0;
    DWORD got = 0;
    if (!ReadConsoleW(in, &unit, 1, &got, nullptr) || got == 0) break;
    if (unit == L'\n') {
      typed.ended = true;
      break;
    }
    if (unit == L'\r') continue;
    units[pending] = unit;
    if (unit >= 0xD800 && unit <= 0xDBFF && pending == 0) {
      pending = 1;
      continue;
    }
    char bytes[8];
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, units, pending + 1, bytes, sizeof bytes, nullptr, nullptr);
    pending = 0;
    for (int i = 0; i < n; ++i) {
      if (line.length < sizeof line.bytes)
        line.bytes[line.length++] = bytes[i];
      else
        typed.tooLong = true;
    }
    crypto::memzero(bytes, sizeof bytes);
    unit = 0;
  }
  crypto::memzero(units, sizeof units);
  restoreTty();
  if (out != INVALID_HANDLE_VALUE) {
    WriteConsoleA(out, "\n", 1, &written, nullptr);
    CloseHandle(out);
  }
  CloseHandle(in);
  return typed;
}

bool askAtTerminal(std::string_view question) {
  const HANDLE in = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, 0, nullptr);
  if (in == INVALID_HANDLE_VALUE) throw Failure{std::string(NO_TERMINAL)};
  const HANDLE out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
  DWORD written = 0;
  if (out != INVALID_HANDLE_VALUE) {
    WriteConsoleA(out, question.data(), static_cast<DWORD>(question.size()), &written, nullptr);
    CloseHandle(out);
  }
  std::string answer;
  for (;;) {
    wchar_t unit = 0;
    DWORD got = 0;
    if (!ReadConsoleW(in, &unit, 1, &got, nullptr) || got == 0 || unit == L'\n') break;
    if (unit != L'\r' && answer.size() < 8) answer += unit < 0x80 ? static_cast<char>(unit) : '?';
  }
  CloseHandle(in);
  return answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes" || answer == "YES";
}

}  // namespace orvel::tool
