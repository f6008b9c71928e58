// Running the tool on Windows: CreateProcessW, its output in files of the temporary folder.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/win32_text.h"
#include "run_tool.h"

namespace orvel::tool::testing {
namespace {

// One argument as CommandLineToArgvW reads it back: quoted, backslashes before a quote doubled.
std::wstring quoted(const std::wstring& arg) {
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Before a quote, n backslashes become 2n+1, so each reads back as one and the quote stays
    // literal: a\"b gives "a\\\"b"; before any other character they are kept as they are.
    out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(2 * backslashes, L'\\');
  return out + L"\"";
}

HANDLE inheritable(const std::wstring& path, DWORD access, DWORD disposition) {
  // The handle is inheritable so that the child, created with inheritance on, can take it as a
  // standard handle; the share flags leave the file open to reading and deleting here.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     &inherit, disposition, FILE_ATTRIBUTE_TEMPORARY, nullptr);
}

std::string readAndRemove(const std::wstring& path) {
  std::string bytes;
  {
    // The stream is closed at the end of this block, before DeleteFileW removes the file.
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    bytes = s.str();
  }
  DeleteFileW(path.c_str());
  return bytes;
}

}  // namespace

ToolRun runTool(const std::vector<std::string>& args) {
  std::vector<std::wstring> wide;
  // value() throws when the conversion yields nothing, so no run starts with an argument dropped.
  for (const auto& arg : args) wide.push_back(host::toUtf16(arg).value());
  return runToolWide(wide);
}

ToolRun runToolWide(const std::vector<std::wstring>& args) {
  // The tool's path goes first, quoted like the rest, because CreateProcessW is given no
  // application name and takes the program from the command line.
  std::wstring commandLine = quoted(host::toUtf16(ORVEL_TOOL).value());
  for (const auto& arg : args) commandLine += L" " + quoted(arg);
  wchar_t folder[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  // Named by process id and tick count; runs are waited for and their files deleted, so the names
  // do not collide.
  const std::wstring base = std::wstring(folder) + L"orvel-vault-run-" +
                            std::to_wstring(GetCurrentProcessId()) + L"-" +
                            std::to_wstring(GetTickCount64());
  const std::wstring out = base + L".out", err = base + L".err";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inheritable(L"NUL", GENERIC_READ, OPEN_EXISTING);
  startup.hStdOutput = inheritable(out, GENERIC_WRITE, CREATE_ALWAYS);
  startup.hStdError = inheritable(err, GENERIC_WRITE, CREATE_ALWAYS);
  PROCESS_INFORMATION process{};
  // Starts at 1, so a process that never started counts as failed.
  DWORD status = 1;
  if (CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                     &startup, &process)) {
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  // This process's copies of the three handles are closed whether or not the process started,
  // before the files are read and deleted.
  for (const HANDLE h : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) CloseHandle(h);
  return {status == 0, readAndRemove(out), readAndRemove(err)};
}

}  // namespace orvel::tool::testing
