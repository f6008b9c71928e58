// Paths and arguments are UTF-8 inside the tool and UTF-16 at the system's edge.
#pragma once

#include <string>
#include <string_view>

namespace orvel::tool {

std::wstring widen(std::string_view text);
std::string narrow(std::wstring_view wide);

}  // namespace orvel::tool
