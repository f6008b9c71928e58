// Whole files on Windows, through the wide (UTF-16) functions. A save writes a temporary file in
// the target's folder, flushes it to disk and then swaps it in with ReplaceFileW (which keeps the
// old file's attributes and security) or, for a new file, MoveFileExW, tried again for a moment
// while another program (a virus scanner, say) holds a file. A failed save never truncates an
// existing vault and leaves no temporary file behind.
#include <windows.h>

#include <cwctype>

#include "orvel/crypto.h"
#include "platform/atomic_file.h"
#include "platform/win32_text.h"
#include "swap_retry.h"

namespace orvel::files {
namespace {

using host::systemMessage;

constexpr std::string_view NOT_UTF8 = "the path is not valid UTF-8";

void (*gBeforeSwap)() = nullptr;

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

Failure systemFailure(unsigned long error) {
  return {Failure::Kind::System, systemMessage(error)};
}

Failure notAFile(const std::string& kind) {
  return {Failure::Kind::NotAFile, kind + ", not a regular file"};
}

// The last part of a full path, after its folder.
std::wstring_view nameOf(std::wstring_view full) {
  const std::size_t slash = full.find_last_of(L"\\/");
  return slash == std::wstring_view::npos ? full : full.substr(slash + 1);
}

// Names that open a device in every folder, whatever their extension: "aux.json" is AUX.
bool isDeviceName(std::wstring_view name) {
  std::wstring stem(name.substr(0, name.find(L'.')));
  while (!stem.empty() && (stem.back() == L' ' || stem.back() == L'.')) stem.pop_back();
  for (wchar_t& c : stem) c = static_cast<wchar_t>(std::towupper(c));
  static constexpr std::wstring_view PLAIN[] = {L"CON",    L"PRN",     L"AUX",   L"NUL",
                                                L"CONIN$", L"CONOUT$", L"CLOCK$"};
  for (const auto device : PLAIN) {
    if (stem == device) return true;
  }
  // COM1-COM9 and LPT1-LPT9, with the superscript digits Windows also takes.
  if (stem.size() == 4 && (stem.starts_with(L"COM") || stem.starts_with(L"LPT"))) {
    const wchar_t digit = stem[3];
    return (digit >= L'1' && digit <= L'9') || digit == L'\u00B9' || digit == L'\u00B2' ||
           digit == L'\u00B3';
  }
  return false;
}

// Whether the full path names something other than a file in a folder: a device, or a stream
// of a file (a ':' in the name, as in "file.json:stream").
bool isDevicePath(std::wstring_view full) {
  return full.starts_with(L"\\\\.\\") || full.starts_with(L"\\\\?\\GLOBALROOT") ||
         isDeviceName(nameOf(full));
}

std::optional<Failure> namesNoFile(std::wstring_view full) {
  if (isDevicePath(full)) return notAFile("a device");
  if (nameOf(full).find(L':') != std::wstring_view::npos) return notAFile("a stream of a file");
  return std::nullopt;
}

// Symbolic links and junctions; other reparse points (a synced folder's placeholders) are files.
bool isLink(const std::wstring& full) {
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW(full.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  return (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
         (found.dwReserved0 == IO_REPARSE_TAG_SYMLINK ||
          found.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT);
}

bool isDiskFile(const std::wstring& full) {
  Handle file(CreateFileW(full.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING,
                          FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return !file.valid() || GetFileType(file.get()) == FILE_TYPE_DISK;
}

struct Target {
  std::wstring path;  // in full: its folder holds the temporary file
  // The target as the swap names it: as the caller did while that is short (one and the same
  // file), else in full. Wine's ReplaceFileW leaves a temporary file of its own behind when it
  // fails on a name with backslashes, which the full form always has.
  std::wstring swapPath;
  bool exists = false;
  std::optional<Failure> refusal;
};

Target judge(const std::string& path, const ReplaceOptions& options) {
  Target target;
  const std::optional<std::wstring> full = host::toFullSystemPath(path);
  if (!full) {
    target.refusal = Failure{Failure::Kind::System, std::string(NOT_UTF8)};
    return target;
  }
  target.path = *full;
  const std::optional<std::wstring> given = host::toSystemPath(path);
  // Only an absolute name as given: Wine's ReplaceFileW fails on a relative one ("out.json") with
  // "Directory name invalid".
  const auto isAbsolute = [](const std::wstring& name) {
    const auto isSeparator = [](wchar_t c) { return c == L'\\' || c == L'/'; };
    return (name.size() > 2 && name[1] == L':' && isSeparator(name[2])) ||
           (name.size() > 1 && isSeparator(name[0]) && isSeparator(name[1]));
  };
  target.swapPath =
      given && isAbsolute(*given) && given->size() < MAX_PATH && full->size() < MAX_PATH ? *given
                                                                                         : *full;
  if ((target.refusal = namesNoFile(*full))) return target;
  const DWORD attributes = GetFileAttributesW(full->c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return target;  // the save will say why
  target.exists = true;
  const bool refuseExisting = options.existing == Existing::Refuse;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) && isLink(*full)) {
    target.refusal = refuseExisting && options.links == Links::Refuse
                         ? Failure{Failure::Kind::Exists, systemMessage(ERROR_FILE_EXISTS)}
                         : notAFile("a symbolic link");
  } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    target.refusal = notAFile("a folder");
  } else if (!isDiskFile(*full)) {
    target.refusal = notAFile("a device");
  } else if (refuseExisting) {
    target.refusal = Failure{Failure::Kind::Exists, systemMessage(ERROR_FILE_EXISTS)};
  } else if (attributes & FILE_ATTRIBUTE_READONLY) {
    // The user marked the file read-only; as with any other program, the save is refused.
    target.refusal = systemFailure(ERROR_ACCESS_DENIED);
  }
  return target;
}

// Creates the temporary file beside the target, so that the swap stays within one volume. Its
// name is short (".orvel-" and six random letters or digits, of one case since names here are
// compared without it), so that any name the file system takes can be saved; created only if
// new, with another name tried on a clash, as mkstemp does.
std::optional<Failure> createTemporaryFor(const std::wstring& target, HANDLE& file,
                                          std::wstring& temporary) {
  const std::size_t slash = target.find_last_of(L"\\/");
  const std::wstring folder = slash == std::wstring::npos ? L"" : target.substr(0, slash + 1);
  static constexpr wchar_t LETTERS[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::wstring name = folder + L".orvel-";
    for (int i = 0; i < 6; ++i) name += LETTERS[crypto::randomUniform(36)];
    file = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      temporary = name;
      return std::nullopt;
    }
    if (GetLastError() != ERROR_FILE_EXISTS) return systemFailure(GetLastError());
  }
  return systemFailure(ERROR_FILE_EXISTS);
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

std::optional<Failure> refusedTarget(const std::string& path, const ReplaceOptions& options) {
  return judge(path, options).refusal;
}

std::optional<Failure> replaceFile(const std::string& path, std::string_view bytes,
                                   const ReplaceOptions& options) {
  const Target target = judge(path, options);
  if (target.refusal) return target.refusal;
  const std::function<void(int)> wait = options.wait ? options.wait : [](int milliseconds) {
    Sleep(static_cast<DWORD>(milliseconds));
  };

  HANDLE created = INVALID_HANDLE_VALUE;
  std::wstring temporary;
  if (auto failure = createTemporaryFor(target.path, created, temporary)) return failure;
  Handle file(created);
  std::optional<Failure> failure;
  if (!writeAll(file.get(), bytes) || !FlushFileBuffers(file.get()))
    failure = systemFailure(GetLastError());
  if (!file.close() && !failure) failure = systemFailure(GetLastError());
  const auto moveIntoPlace = [&](DWORD flags) {
    return succeededOrLastError(MoveFileExW(temporary.c_str(), target.swapPath.c_str(), flags));
  };
  if (!failure && gBeforeSwap) gBeforeSwap();
  if (!failure && options.existing == Existing::Refuse) {
    // Refuses a file that appeared meanwhile.
    const unsigned long error = moveIntoPlace(MOVEFILE_WRITE_THROUGH);
    if (error == ERROR_SUCCESS) return std::nullopt;
    failure = error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS
                  ? Failure{Failure::Kind::Exists, systemMessage(ERROR_FILE_EXISTS)}
                  : systemFailure(error);
  } else if (!failure) {
    unsigned long error = host::retrySwap(
        [&] {
          return target.exists ? succeededOrLastError(ReplaceFileW(
                                     target.swapPath.c_str(), temporary.c_str(), nullptr,
                                     REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr))
                               : moveIntoPlace(MOVEFILE_WRITE_THROUGH);
        },
        wait);
    // ReplaceFileW may have moved the old file away and then failed to rename the new one into
    // its place; finish the move rather than leave the user with neither.
    if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT &&
        GetFileAttributesW(target.swapPath.c_str()) == INVALID_FILE_ATTRIBUTES) {
      error = host::retrySwap([&] { return moveIntoPlace(MOVEFILE_WRITE_THROUGH); }, wait);
    }
    if (error == ERROR_SUCCESS) return std::nullopt;
    failure = systemFailure(error);
  }
  // The scanner that held the swap may hold the temporary file too.
  host::retrySwap([&] { return succeededOrLastError(DeleteFileW(temporary.c_str())); }, wait);
  return failure;
}

ReadResult readFile(const std::string& path, std::size_t maxBytes) {
  const std::optional<std::wstring> wide = host::toFullSystemPath(path);
  if (!wide) return {false, {}, std::string(NOT_UTF8)};
  // A device is never opened: reading one (AUX, a serial port) could block for good.
  if (isDevicePath(*wide)) return {false, {}, "not a regular file"};
  const DWORD attributes = GetFileAttributesW(wide->c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return {false, {}, lastError()};
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return {false, {}, "not a regular file"};
  Handle file(CreateFileW(wide->c_str(), GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return {false, {}, lastError()};
  // Pipes and devices are no vault files, and reading one could block.
  if (GetFileType(file.get()) != FILE_TYPE_DISK) return {false, {}, "not a regular file"};
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size)) return {false, {}, lastError()};
  if (static_cast<unsigned long long>(size.QuadPart) > maxBytes) {
    return {false, {}, tooLargeText(maxBytes)};
  }

  ReadResult result{true, {}, {}};
  result.bytes.reserve(static_cast<std::size_t>(size.QuadPart));
  char buffer[64 * 1024];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr))
      return {false, {}, lastError()};
    if (got == 0) break;
    // The file may have grown since it was measured.
    if (result.bytes.size() + got > maxBytes) return {false, {}, tooLargeText(maxBytes)};
    result.bytes.append(buffer, got);
  }
  return result;
}

bool namesDevice(const std::string& path) {
  const std::optional<std::wstring> full = host::toFullSystemPath(path);
  return full && isDevicePath(*full);
}

void testing::setBeforeSwap(void (*hook)()) {
  gBeforeSwap = hook;
}

}  // namespace orvel::files
