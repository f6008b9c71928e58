// The phrase from the terminal or a file, each read into one fixed buffer and checked the same way.
#include "phrase.h"

#include "failure.h"
#include "input.h"
#include "orvel/utf8.h"
#include "terminal.h"

namespace orvel::tool {
namespace {

// The phrase on a line: one leading byte-order mark and one trailing CR dropped (a file saved on
// Windows), then strict UTF-8. `source` names where it came from; offsets count from the line's
// first byte, which is the file's.
SecretBytes phraseFromLine(const PhraseLine& line, std::string_view source,
                           std::string_view whenEmpty) {
  std::string_view text(line.bytes, line.length);
  std::size_t start = 0;
  if (text.starts_with("\xEF\xBB\xBF")) start = 3;
  text.remove_prefix(start);
  if (text.ends_with('\r')) text.remove_suffix(1);
  const std::string where(source);
  if (text.size() > MAX_PHRASE_BYTES)
    throw Failure{where + ": phrase longer than " + std::to_string(MAX_PHRASE_BYTES) + " bytes"};
  if (const auto bad = firstInvalidUtf8(asBytes(text)))
    throw Failure{where + ": phrase is not valid UTF-8 (byte offset " +
                  std::to_string(start + *bad) + ")"};
  if (text.empty()) throw Failure{where + ": " + std::string(whenEmpty)};
  return SecretBytes::fromText(text);
}

}  // namespace

SecretBytes promptPhrase(std::string_view prompt) {
  PhraseLine line;
  const TypedLine typed = readMutedLine(prompt, line);
  if (typed.tooLong) line.length = sizeof line.bytes;  // refused below as too long
  if (!typed.ended && line.length == 0) throw Failure{"terminal: no phrase given"};
  return phraseFromLine(line, "terminal", "the phrase is empty");
}

SecretBytes phraseFromFile(const std::string& path) {
  Input in(path);
  in.announcedSize();  // refuses a directory
  PhraseLine line;
  std::size_t got = 0, end = std::string_view::npos;
  while (got < sizeof line.bytes) {
    const std::size_t n = in.readSome(line.bytes + got, sizeof line.bytes - got);
    if (n == 0) break;
    end = std::string_view(line.bytes + got, n).find('\n');
    if (end != std::string_view::npos) {
      end += got;
      break;
    }
    got += n;
  }
  if (end == std::string_view::npos && got == sizeof line.bytes)
    in.fail("phrase longer than " + std::to_string(MAX_PHRASE_BYTES) + " bytes");
  line.length = end == std::string_view::npos ? got : end;
  return phraseFromLine(line, in.name(), "the phrase is empty (it is the first line of the file)");
}

std::string_view textOf(const SecretBytes& secret) {
  return {reinterpret_cast<const char*>(secret.data()), secret.size()};
}

}  // namespace orvel::tool
