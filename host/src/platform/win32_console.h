// Standard output and error for a GUI program, which starts without a console: the handles it
// inherited (a pipe or a file), else the console of the program that started it, if any.
#pragma once

#include <string_view>

namespace orvel::host {

enum class Stream { Out, Err };

// Writes UTF-8 `text`; to a console as UTF-16 so that any text shows, elsewhere byte for byte.
// False when there is nowhere to write or the write failed.
bool writeStream(Stream stream, std::string_view text);

}  // namespace orvel::host
