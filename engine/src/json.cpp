// The vault document's JSON reader and its canonical and pretty writers. The reader follows the
// page's JSON.parse; the writers follow JSON.stringify, the canonical one with sorted members.
#include "orvel/json.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "orvel/codec.h"
#include "orvel/error.h"

namespace orvel {
namespace {

// Far beyond any vault; keeps hostile input from exhausting the stack.
constexpr std::size_t MAX_DEPTH = 512;
// Far beyond any vault (a few dozen values); keeps a large input of tiny values such as
// [0,0,0,...] from growing a tree many times its own size.
constexpr std::size_t MAX_VALUES = 65536;

// A byte that JSON text holds as itself inside a string.
bool isPlainTextChar(char ch) {
  const auto c = static_cast<unsigned char>(ch);
  return c >= 0x20 && c != '"' && c != '\\';
}

// A byte of a held string that the writers copy as it is. 0xED leads both U+D000..U+D7FF and a
// held surrogate, so the writers look at it on its own.
bool isPlainHeldChar(char ch) { return isPlainTextChar(ch) && static_cast<unsigned char>(ch) != 0xED; }

bool isHighSurrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Whether s[i] starts a held surrogate: the three bytes U+D800..U+DFFF would take in UTF-8, which
// well-formed UTF-8 never contains (after 0xED it allows only 0x80..0x9F).
bool heldSurrogateAt(std::string_view s, std::size_t i) {
  return i + 2 < s.size() && static_cast<unsigned char>(s[i]) == 0xED &&
         static_cast<unsigned char>(s[i + 1]) >= 0xA0;
}

char16_t heldSurrogate(std::string_view s, std::size_t i) {
  return static_cast<char16_t>(0xD000 | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F));
}

// Reads one document. A reader that does not keep (`keep` false) walks the same paths, with the
// same limits and messages, but builds no values: it only proves that the text reads.
class Reader {
 public:
  explicit Reader(std::string_view text, bool keep = true) : text_(text), keep_(keep) {}

  Json document() {
    skipSpace();
    Json value = readValue();
    skipSpace();
    if (pos_ < text_.size()) unexpected();
    return value;
  }

 private:
  [[noreturn]] void unexpected() const {
    if (pos_ >= text_.size()) throw VaultError(ErrorCode::BadInput, "Unexpected end of JSON input");
    std::string token(1, text_[pos_]);
    // Show a whole character rather than the first byte of a multi-byte one.
    const auto lead = static_cast<unsigned char>(text_[pos_]);
    std::size_t extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    token = std::string(text_.substr(pos_, 1 + extra));
    throw VaultError(ErrorCode::BadInput,
                     "Unexpected token " + token + " in JSON at position " + std::to_string(pos_));
  }

  void skipSpace() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      ++pos_;
    }
  }

  bool consume(char c) {
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  void expectWord(std::string_view word) {
    for (char c : word) {
      if (!consume(c)) unexpected();
    }
  }

  // Reads one value with an explicit stack of the containers still open, so that depth costs
  // heap rather than the call stack: every host reads the same nesting alike.
  Json readValue() {
    std::vector<OpenContainer> open;
    for (;;) {
      if (pos_ >= text_.size()) unexpected();
      if (++values_ > MAX_VALUES) throw VaultError(ErrorCode::TooLarge, "JSON holds too many values");
      Json value;
      const char c = text_[pos_];
      if (c == '{' || c == '[') {
        if (open.size() >= MAX_DEPTH) throw VaultError(ErrorCode::TooLarge, "JSON nested too deeply");
        ++pos_;
        open.emplace_back(c == '{', keep_);
        skipSpace();
        if (!consume(c == '{' ? '}' : ']')) {
          if (open.back().isObject) readName(open.back());
          continue;
        }
        value = open.back().finish();
        open.pop_back();
      } else {
        value = readScalar();
      }
      // Places the finished value, closing every container that it completes.
      for (;;) {
        if (open.empty()) return value;
        OpenContainer& top = open.back();
        top.add(std::move(value));
        skipSpace();
        if (consume(top.isObject ? '}' : ']')) {
          value = top.finish();
          open.pop_back();
          continue;
        }
        if (!consume(',')) unexpected();
        skipSpace();
        if (top.isObject) readName(top);
        break;
      }
    }
  }

  // An object or array being read. An object's members are found through an index of their
  // names' hashes, so that reading n members costs n lookups, not n scans. They are gathered in a
  // vector of their own and moved into the object once it is complete: the object's own vector
  // holds const names, so growing it would copy every member's value, deeply.
  struct OpenContainer {
    OpenContainer(bool object, bool keep)
        : isObject(object),
          keep(keep),
          value(!keep ? Json() : object ? Json::object() : Json::array()) {}

    void add(Json&& element) {
      if (!keep) return;
      if (!isObject) {
        value.get_ref<Json::array_t&>().push_back(std::move(element));
        return;
      }
      const std::size_t hash = std::hash<std::string>{}(name);
      const auto [first, last] = index.equal_range(hash);
      for (auto it = first; it != last; ++it) {
        if (members[it->second].first == name) {
          // The last of duplicate names wins, in the place of the first, as in JSON.parse.
          members[it->second].second = std::move(element);
          return;
        }
      }
      index.emplace(hash, members.size());
      members.emplace_back(std::move(name), std::move(element));
    }

    Json finish() {
      if (!keep || !isObject) return std::move(value);
      auto& object = static_cast<Json::object_t::Container&>(value.get_ref<Json::object_t&>());
      object.reserve(members.size());
      for (auto& [memberName, memberValue] : members) object.emplace_back(std::move(memberName), std::move(memberValue));
      members.clear();
      return std::move(value);
    }

    bool isObject;
    bool keep;
    Json value;
    std::string name;  // the name of the member whose value is being read
    std::vector<std::pair<std::string, Json>> members;
    std::unordered_multimap<std::size_t, std::size_t> index;
  };

  void readName(OpenContainer& object) {
    if (pos_ >= text_.size() || text_[pos_] != '"') unexpected();
    readString(keep_ ? &object.name : nullptr);
    skipSpace();
    if (!consume(':')) unexpected();
    skipSpace();
  }

  Json readScalar() {
    switch (text_[pos_]) {
      case '"': {
        if (!keep_) {
          readString(nullptr);
          return Json();
        }
        std::string text;
        readString(&text);
        return Json(std::move(text));
      }
      case 't':
        expectWord("true");
        return Json(true);
      case 'f':
        expectWord("false");
        return Json(false);
      case 'n':
        expectWord("null");
        return Json(nullptr);
      default:
        return Json(readNumber());
    }
  }

  static int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  unsigned readHex4() {
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) {
      if (pos_ >= text_.size() || hexDigit(text_[pos_]) < 0) unexpected();
      value = value * 16 + static_cast<unsigned>(hexDigit(text_[pos_]));
      ++pos_;
    }
    return value;
  }

  // A low surrogate escape right at pos_, taken only if it is one; anything else is left for the
  // string loop, so a high surrogate before it stays unpaired.
  bool takeLowSurrogateEscape(char32_t& low) {
    if (text_.substr(pos_, 2) != "\\u" || pos_ + 6 > text_.size()) return false;
    unsigned value = 0;
    for (std::size_t i = pos_ + 2; i < pos_ + 6; ++i) {
      const int digit = hexDigit(text_[i]);
      if (digit < 0) return false;
      value = value * 16 + static_cast<unsigned>(digit);
    }
    if (!isLowSurrogate(value)) return false;
    low = value;
    pos_ += 6;
    return true;
  }

  // Reads a string into `out`, which it replaces; with no `out`, only reads past it.
  void readString(std::string* out) {
    ++pos_;  // opening quote
    if (out != nullptr) out->clear();
    for (;;) {
      if (pos_ >= text_.size()) unexpected();
      const char c = text_[pos_];
      if (c == '"') {
        ++pos_;
        return;
      }
      if (static_cast<unsigned char>(c) < 0x20) unexpected();
      if (c != '\\') {
        // A run of characters that stand for themselves is copied in one go.
        const std::size_t start = pos_;
        while (pos_ < text_.size() && isPlainTextChar(text_[pos_])) ++pos_;
        if (out != nullptr) out->append(text_, start, pos_ - start);
        continue;
      }
      ++pos_;
      if (pos_ >= text_.size()) unexpected();
      const char e = text_[pos_++];
      char escaped = 0;
      switch (e) {
        case '"': escaped = '"'; break;
        case '\\': escaped = '\\'; break;
        case '/': escaped = '/'; break;
        case 'b': escaped = '\b'; break;
        case 'f': escaped = '\f'; break;
        case 'n': escaped = '\n'; break;
        case 'r': escaped = '\r'; break;
        case 't': escaped = '\t'; break;
        case 'u': {
          // JSON.parse yields UTF-16 code units, so an escaped surrogate without its partner is
          // still a value; it is held as the three bytes its code point would take in UTF-8.
          char32_t cp = readHex4();
          char32_t low = 0;
          if (isHighSurrogate(cp) && takeLowSurrogateEscape(low))
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          if (out != nullptr) appendUtf8(*out, cp);
          continue;
        }
        default:
          pos_ -= 1;
          unexpected();
      }
      if (out != nullptr) *out += escaped;
    }
  }

  double readNumber() {
    const std::size_t start = pos_;
    consume('-');
    if (consume('0')) {
      // a leading zero stands alone
    } else if (pos_ < text_.size() && text_[pos_] >= '1' && text_[pos_] <= '9') {
      skipDigits();
    } else {
      unexpected();
    }
    if (consume('.')) {
      if (!skipDigits()) unexpected();
    }
    if (consume('e') || consume('E')) {
      if (!consume('+')) consume('-');
      if (!skipDigits()) unexpected();
    }
    if (!keep_) return 0;
    // strtod gives the nearest double, and +-HUGE_VAL past the range, as JSON.parse does.
    const std::string literal(text_.substr(start, pos_ - start));
    return std::strtod(literal.c_str(), nullptr);
  }

  bool skipDigits() {
    const std::size_t start = pos_;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
    return pos_ > start;
  }

  std::string_view text_;
  bool keep_;
  std::size_t pos_ = 0;
  std::size_t values_ = 0;
};

void writeString(std::string& out, const std::string& s) {
  static const char* HEX = "0123456789abcdef";
  out += '"';
  std::size_t run = 0;  // start of the characters not yet written, all of which stand for themselves
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char ch = s[i];
    if (isPlainHeldChar(ch)) continue;
    out.append(s, run, i - run);
    run = i + 1;
    switch (ch) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      case '\xED':
        if (heldSurrogateAt(s, i)) {
          const char16_t unit = heldSurrogate(s, i);
          out += "\\u";
          for (int shift = 12; shift >= 0; shift -= 4) out += HEX[(unit >> shift) & 0xF];
          run = i + 3;
          i += 2;
        } else {
          run = i;  // a character of U+D000..U+D7FF, written as itself
        }
        break;
      default: {
        const auto c = static_cast<unsigned char>(ch);
        out += "\\u00";
        out += HEX[c >> 4];
        out += HEX[c & 0xF];
      }
    }
  }
  out.append(s, run, s.size() - run);
  out += '"';
}

// A number that is not finite is written null, as JSON.stringify writes it.
void writeNumber(std::string& out, double value) {
  out += std::isfinite(value) ? formatNumber(value) : "null";
}

// The UTF-16 code units of a held string: its held surrogates as themselves.
std::u16string heldUtf16Units(std::string_view s) {
  std::u16string units;
  std::size_t start = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (!heldSurrogateAt(s, i)) continue;
    units += utf16Units(s.substr(start, i - start));
    units += heldSurrogate(s, i);
    i += 2;
    start = i + 1;
  }
  units += utf16Units(s.substr(start));
  return units;
}

// Whether a name holds a four-byte character, the one place where UTF-8 byte order and UTF-16 code
// unit order differ.
bool hasWideChar(const std::string& s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) >= 0xF0; });
}

using Member = Json::object_t::value_type;

// An object's members in UTF-16 code unit order of their names. That is byte order unless a name
// holds a four-byte character; then every name is converted once, not at each comparison.
std::vector<const Member*> sortedMembers(const Json& object) {
  const auto& all = object.get_ref<const Json::object_t&>();
  std::vector<const Member*> members;
  members.reserve(all.size());
  bool wide = false;
  for (const Member& m : all) {
    members.push_back(&m);
    wide = wide || hasWideChar(m.first);
  }
  if (!wide) {
    std::sort(members.begin(), members.end(), [](const Member* a, const Member* b) { return a->first < b->first; });
    return members;
  }
  std::vector<std::pair<std::u16string, const Member*>> keyed;
  keyed.reserve(members.size());
  for (const Member* m : members) keyed.emplace_back(heldUtf16Units(m->first), m);
  std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 0; i < keyed.size(); ++i) members[i] = keyed[i].second;
  return members;
}

void writeCanonical(std::string& out, const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: out += "null"; break;
    case Json::value_t::boolean: out += v.get<bool>() ? "true" : "false"; break;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: writeNumber(out, v.get<double>()); break;
    case Json::value_t::string: writeString(out, v.get_ref<const std::string&>()); break;
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& element : v) {
        if (!first) out += ',';
        first = false;
        writeCanonical(out, element);
      }
      out += ']';
      break;
    }
    case Json::value_t::object: {
      // Written from the sorted list: looking each name up again would scan the members.
      const std::vector<const Member*> members = sortedMembers(v);
      out += '{';
      bool first = true;
      for (const Member* m : members) {
        if (!first) out += ',';
        first = false;
        writeString(out, m->first);
        out += ':';
        writeCanonical(out, m->second);
      }
      out += '}';
      break;
    }
    default: out += "null"; break;  // binary and discarded values never occur in a document
  }
}

void writePretty(std::string& out, const Json& v, int depth) {
  const auto newline = [&out](int level) {
    out += '\n';
    out.append(static_cast<std::size_t>(level) * 2, ' ');
  };
  if (v.is_array() && !v.empty()) {
    out += '[';
    bool first = true;
    for (const auto& element : v) {
      if (!first) out += ',';
      first = false;
      newline(depth + 1);
      writePretty(out, element, depth + 1);
    }
    newline(depth);
    out += ']';
  } else if (v.is_object() && !v.empty()) {
    out += '{';
    bool first = true;
    for (const auto& item : v.items()) {
      if (!first) out += ',';
      first = false;
      newline(depth + 1);
      writeString(out, item.key());
      out += ": ";
      writePretty(out, item.value(), depth + 1);
    }
    newline(depth);
    out += '}';
  } else if (v.is_object()) {
    out += "{}";
  } else {
    writeCanonical(out, v);
  }
}

}  // namespace

namespace {

Json readDocument(std::string_view text, bool keep) {
  // Text that is not UTF-8 is read the way the page reads a file: with U+FFFD in its place.
  if (!isValidUtf8(asBytes(text))) {
    const Bytes clean = utf8(text);
    return Reader(std::string_view(reinterpret_cast<const char*>(clean.data()), clean.size()), keep)
        .document();
  }
  return Reader(text, keep).document();
}

}  // namespace

Json parseJson(std::string_view text) { return readDocument(text, true); }

void checkJson(std::string_view text) { readDocument(text, false); }

std::string canonicalJSON(const Json& value) {
  std::string out;
  writeCanonical(out, value);
  return out;
}

std::string prettyJSON(const Json& value) {
  std::string out;
  writePretty(out, value, 0);
  return out;
}

std::string shownText(std::string_view held) {
  std::string out;
  std::size_t start = 0;
  for (std::size_t i = 0; i < held.size(); ++i) {
    if (!heldSurrogateAt(held, i)) continue;
    out.append(held, start, i - start);
    out += "\xEF\xBF\xBD";  // U+FFFD
    i += 2;
    start = i + 1;
  }
  out.append(held, start, held.size() - start);
  return out;
}

std::string formatNumber(double value) {
  if (std::isnan(value)) return "NaN";
  if (value == 0) return "0";
  if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
  if (value < 0) return "-" + formatNumber(-value);

  // The fewest significant digits that read back as the same double.
  char buf[40];
  int precision = 1;
  for (; precision <= 17; ++precision) {
    std::snprintf(buf, sizeof buf, "%.*e", precision - 1, value);
    if (std::strtod(buf, nullptr) == value) break;
  }
  const std::string text(buf);
  const std::size_t ePos = text.find('e');
  std::string digits;
  for (std::size_t i = 0; i < ePos; ++i) {
    if (text[i] != '.') digits += text[i];
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  const int k = static_cast<int>(digits.size());
  const int n = std::atoi(text.c_str() + ePos + 1) + 1;  // value = 0.digits * 10^n

  if (k <= n && n <= 21) return digits + std::string(static_cast<std::size_t>(n - k), '0');
  if (0 < n && n <= 21) return digits.substr(0, n) + "." + digits.substr(n);
  if (-6 < n && n <= 0) return "0." + std::string(static_cast<std::size_t>(-n), '0') + digits;
  const int e = n - 1;
  std::string out = digits.substr(0, 1);
  if (k > 1) out += "." + digits.substr(1);
  out += e < 0 ? "e-" : "e+";
  out += std::to_string(e < 0 ? -e : e);
  return out;
}

std::string renderValue(const Json* value) {
  if (value == nullptr) return "undefined";
  switch (value->type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return value->get<bool>() ? "true" : "false";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return formatNumber(value->get<double>());
    case Json::value_t::string: return shownText(value->get_ref<const std::string&>());
    case Json::value_t::array: {
      // Array.prototype.join: null elements as empty text.
      std::string out;
      bool first = true;
      for (const auto& element : *value) {
        if (!first) out += ',';
        first = false;
        if (!element.is_null()) out += renderValue(&element);
      }
      return out;
    }
    default: return "[object Object]";
  }
}

const Json* member(const Json* value, std::string_view name) {
  if (value == nullptr || !value->is_object()) return nullptr;
  const auto it = value->find(std::string(name));
  return it == value->end() ? nullptr : &*it;
}

}  // namespace orvel
