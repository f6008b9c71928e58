// Whole-file reads and atomic replacement on Windows: a save writes a temporary file in the
// target's folder, flushes it to disk and then swaps it in with ReplaceFileW (which keeps the
// old file's attributes and security) or, for a new file, MoveFileExW, tried again for a moment
// while another program (a virus scanner, say) holds a file. A failed save never truncates an
// existing vault and leaves no temporary file behind.
#include "platform/win32_file_system.h"

#include <windows.h>

#include "orvel/crypto.h"
#include "platform/win32_text.h"
#include "swap_retry.h"

namespace orvel::host {
namespace {

constexpr std::string_view NOT_UTF8 = "the path is not valid UTF-8";

class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { close(); }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }
  bool close() {
    if (!valid()) return true;
    const bool closed = CloseHandle(handle_) != 0;
    handle_ = INVALID_HANDLE_VALUE;
    return closed;
  }

 private:
  HANDLE handle_;
};

std::string lastError() {
  return systemMessage(GetLastError());
}

// Creates the temporary file beside the target, so that the swap stays within one volume. Its
// name is short (".orvel-" and six random letters or digits, of one case since names here are
// compared without it), so that any name the file system takes can be saved; created only if
// new, with another name tried on a clash, as mkstemp does.
std::optional<std::string> createTemporaryFor(const std::string& path, HANDLE& file,
                                              std::wstring& temporary) {
  const std::size_t slash = path.find_last_of("\\/");
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  static constexpr char LETTERS[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = ".orvel-";
    for (int i = 0; i < 6; ++i) name += LETTERS[crypto::randomUniform(sizeof LETTERS - 1)];
    const std::optional<std::wstring> wide = toSystemPath(folder + name);
    if (!wide) return std::string(NOT_UTF8);
    file = CreateFileW(wide->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      temporary = *wide;
      return std::nullopt;
    }
    if (GetLastError() != ERROR_FILE_EXISTS) return lastError();
  }
  return systemMessage(ERROR_FILE_EXISTS);
}

bool writeAll(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
    DWORD wrote = 0;
    if (!WriteFile(file, bytes.data(), chunk, &wrote, nullptr)) return false;
    bytes.remove_prefix(wrote);
  }
  return true;
}

unsigned long succeededOrLastError(BOOL succeeded) {
  return succeeded ? ERROR_SUCCESS : GetLastError();
}

}  // namespace

Win32FileSystem::Win32FileSystem()
    : Win32FileSystem([](int milliseconds) { Sleep(static_cast<DWORD>(milliseconds)); }) {}

Win32FileSystem::Win32FileSystem(std::function<void(int milliseconds)> wait)
    : wait_(std::move(wait)) {}

std::optional<std::string> Win32FileSystem::environment(const std::string& name) const {
  const std::optional<std::wstring> wideName = toUtf16(name);
  if (!wideName) return std::nullopt;
  std::wstring value(256, L'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD n =
        GetEnvironmentVariableW(wideName->c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) return std::nullopt;  // unset, or set but empty: no folder either way
    if (n < value.size()) {
      value.resize(n);
      return toUtf8(value);
    }
    value.resize(n);
  }
}

bool Win32FileSystem::isDirectory(const std::string& path) const {
  const std::optional<std::wstring> wide = toSystemPath(path);
  if (!wide) return false;
  const DWORD attributes = GetFileAttributesW(wide->c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::optional<std::string> Win32FileSystem::replaceFile(const std::string& path,
                                                        std::string_view bytes) {
  const std::optional<std::wstring> target = toSystemPath(path);
  if (!target) return std::string(NOT_UTF8);
  const DWORD existing = GetFileAttributesW(target->c_str());
  const bool exists = existing != INVALID_FILE_ATTRIBUTES;
  if (exists && (existing & FILE_ATTRIBUTE_DIRECTORY)) return systemMessage(ERROR_ACCESS_DENIED);
  // The user marked the file read-only; as with any other program, the save is refused.
  if (exists && (existing & FILE_ATTRIBUTE_READONLY)) return systemMessage(ERROR_ACCESS_DENIED);

  HANDLE created = INVALID_HANDLE_VALUE;
  std::wstring temporary;
  if (auto failure = createTemporaryFor(path, created, temporary)) return failure;
  Handle file(created);
  std::optional<std::string> failure;
  if (!writeAll(file.get(), bytes) || !FlushFileBuffers(file.get())) failure = lastError();
  if (!file.close() && !failure) failure = lastError();
  const auto moveIntoPlace = [&] {
    return succeededOrLastError(
        MoveFileExW(temporary.c_str(), target->c_str(), MOVEFILE_WRITE_THROUGH));
  };
  if (!failure) {
    unsigned long error = retrySwap(
        [&] {
          return exists ? succeededOrLastError(
                              ReplaceFileW(target->c_str(), temporary.c_str(), nullptr,
                                           REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr))
                        : moveIntoPlace();
        },
        wait_);
    // ReplaceFileW may have moved the old file away and then failed to rename the new one into
    // its place; finish the move rather than leave the user with neither.
    if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT &&
        GetFileAttributesW(target->c_str()) == INVALID_FILE_ATTRIBUTES) {
      error = retrySwap(moveIntoPlace, wait_);
    }
    if (error == ERROR_SUCCESS) return std::nullopt;
    failure = systemMessage(error);
  }
  // The scanner that held the swap may hold the temporary file too.
  retrySwap([&] { return succeededOrLastError(DeleteFileW(temporary.c_str())); }, wait_);
  return failure;
}

ReadResult Win32FileSystem::readFile(const std::string& path, std::size_t maxBytes) {
  const std::optional<std::wstring> wide = toSystemPath(path);
  if (!wide) return {false, {}, std::string(NOT_UTF8)};
  const DWORD attributes = GetFileAttributesW(wide->c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return {false, {}, lastError()};
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return {false, {}, "not a regular file"};
  Handle file(CreateFileW(wide->c_str(), GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return {false, {}, lastError()};
  // Pipes and devices are no vault files, and reading one could block.
  if (GetFileType(file.get()) != FILE_TYPE_DISK) return {false, {}, "not a regular file"};
  const std::string tooLarge =
      "the file is larger than " + std::to_string(maxBytes >> 20) + " MiB, far more than any vault";
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size)) return {false, {}, lastError()};
  if (static_cast<unsigned long long>(size.QuadPart) > maxBytes) return {false, {}, tooLarge};

  ReadResult result{true, {}, {}};
  result.bytes.reserve(static_cast<std::size_t>(size.QuadPart));
  char buffer[64 * 1024];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr))
      return {false, {}, lastError()};
    if (got == 0) break;
    // The file may have grown since it was measured.
    if (result.bytes.size() + got > maxBytes) return {false, {}, tooLarge};
    result.bytes.append(buffer, got);
  }
  return result;
}

}  // namespace orvel::host
