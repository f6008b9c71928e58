// The worked examples of docs/FORMAT.md are the engine's bytes. A fenced block that follows a line
// "<!-- check: KIND NAME -->" is compared with what the engine makes for that kind of example.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "orvel/constants.h"
#include "orvel/crypto.h"
#include "orvel/input.h"
#include "orvel/recovery_sheet.h"
#include "test_support.h"
#include "vector_file.h"

namespace orvel::vectors {
namespace {

namespace fs = std::filesystem;

struct Block {
  std::string kind;
  std::string name;
  std::string text;  // without the final line break before the closing fence
};

std::vector<Block> checkedBlocks(const std::string& doc) {
  constexpr std::string_view MARK = "<!-- check: ";
  std::vector<Block> blocks;
  std::size_t at = 0;
  while ((at = doc.find(MARK, at)) != std::string::npos) {
    const std::size_t end = doc.find(" -->\n", at);
    const std::string label = doc.substr(at + MARK.size(), end - at - MARK.size());
    const std::size_t space = label.find(' ');
    Block block{label.substr(0, space), space == std::string::npos ? "" : label.substr(space + 1),
                ""};
    const std::size_t open = doc.find("```", end);
    const std::size_t first = doc.find('\n', open) + 1;
    const std::size_t close = doc.find("\n```", first);
    block.text = doc.substr(first, close - first);
    blocks.push_back(block);
    at = close;
  }
  return blocks;
}

VectorFile vector(const std::string& name) {
  return VectorFile::read(
      test::readFile((fs::path(ORVEL_TESTDATA) / "vectors" / (name + ".txt")).string()));
}

// What the engine makes for one example. `input` is the example's "json-input" block, if any;
// `shown` the block itself, for examples that are tables of inputs and results.
std::string formatExample(const std::string& kind, const std::string& name,
                          const std::string& input, const std::string& shown) {
  if (kind == "canonical" && !input.empty()) return canonicalJSON(parseJson(input));
  if (kind == "b64url-decode") {
    // Lines "TEXT -> RESULT": TEXT a JSON string, RESULT the bytes in hex, or the error.
    std::string out;
    std::size_t at = 0;
    while (at < shown.size()) {
      std::size_t end = shown.find('\n', at);
      if (end == std::string::npos) end = shown.size();
      const std::string line = shown.substr(at, end - at);
      const std::string text = line.substr(0, line.find(" -> "));
      std::string result;
      try {
        const Bytes bytes = b64urlDecode(parseJson(text).get<std::string>());
        result = bytes.empty() ? "(no bytes)" : hexEncode(bytes);
      } catch (const VaultError& e) {
        result = e.message();
      }
      out += (out.empty() ? "" : "\n") + text + " -> " + result;
      at = end + 1;
    }
    return out;
  }
  const VectorFile v = vector(name);
  if (kind == "inputs") {
    std::string out;
    bool in = false;
    for (const auto& [key, value] : v.header) {
      in = in || key == "layout";
      if (in) out += key + ": " + value + "\n";
      if (key == "memlimit") break;
    }
    return out.substr(0, out.size() - 1);
  }
  if (kind == "wrap-key") {
    const std::string phrase = v.text("phrase");
    const Bytes salt = v.hex("salt");
    SecretBytes key(KEY_BYTES);
    crypto::pwhash(key.data(), key.size(), reinterpret_cast<const std::uint8_t*>(phrase.data()),
                   phrase.size(), salt.data(),
                   static_cast<std::uint64_t>(v.json("opslimit").get<double>()),
                   static_cast<std::size_t>(v.json("memlimit").get<double>()));
    return hexEncode(key.span());
  }
  const Json vault = v.lock();
  const bool v1 = v.raw("layout") == "1";
  if (kind == "aad") {
    const Bytes aad = buildAAD(vault, v1 ? VaultLayout::v1 : VaultLayout::v2);
    return std::string(aad.begin(), aad.end());
  }
  if (kind == "pretty") return prettyJSON(vault);
  if (kind == "canonical") return canonicalJSON(vault);
  if (kind == "envelope-id") return computeEnvelopeId(vault);
  if (kind == "text-form") return vaultTextForm(vault);
  if (kind == "sheet") {
    const std::string date = v.text("created_at").substr(0, 10);
    std::string sheet =
        buildRecoverySheet(vault, "vault-" + date + ".vault.json", computeEnvelopeId(vault));
    sheet.pop_back();  // the line feed after the last line stands before the closing fence
    return sheet;
  }
  return "(unknown example kind " + kind + ")";
}

TEST(FormatDocument, WorkedExamplesAreTheEnginesBytes) {
  const fs::path doc = fs::path(ORVEL_TESTDATA).parent_path() / "docs" / "FORMAT.md";
  const std::vector<Block> blocks = checkedBlocks(test::readFile(doc.string()));
  ASSERT_GE(blocks.size(), 10u) << "the document's examples were not found";
  std::map<std::string, std::string> inputs;  // "json-input" blocks, by name
  for (const Block& block : blocks) {
    SCOPED_TRACE(block.kind + " " + block.name);
    if (block.kind == "json-input") {
      inputs[block.name] = block.text;
      continue;
    }
    const std::string input = inputs.count(block.name) ? inputs[block.name] : std::string();
    // Compared as a flag: several examples hold a test vault's message, which stays out of logs.
    EXPECT_TRUE(formatExample(block.kind, block.name, input, block.text) == block.text)
        << "differs from the engine";
  }
}

}  // namespace
}  // namespace orvel::vectors
