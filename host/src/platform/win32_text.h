// Text at the seam with Windows: UTF-8 inside the host, UTF-16 in every system call. Both ways
// are strict; a conversion that would have to replace something fails instead.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvel::host {

// Nothing when `text` is not valid UTF-8 (judged by the engine's decoder).
std::optional<std::wstring> toUtf16(std::string_view text);
// Nothing when `text` holds a lone surrogate, which a Windows file name may.
std::optional<std::string> toUtf8(std::wstring_view text);

// A path for the wide file functions: absolute paths longer than the classic limit get the
// "\\?\" prefix, network paths ("\\server\share\...") its "\\?\UNC\" form (with '/' turned
// into '\', which those forms do not translate).
std::optional<std::wstring> toSystemPath(std::string_view path);

// The same for the full path that `path` names from the current folder (a relative path, or a
// drive-relative one such as "C:v.json", made absolute), so that its folder is known.
std::optional<std::wstring> toFullSystemPath(std::string_view path);

// The system's text for an error code, without its trailing line end.
std::string systemMessage(unsigned long error);

}  // namespace orvel::host
