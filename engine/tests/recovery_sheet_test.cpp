// The recovery sheet: byte for byte against golden sheets of the known-answer vaults, its line
// arithmetic, and that a sheet (also re-saved with CRLF) opens its vault again.
#include "orvel/recovery_sheet.h"

#include <gtest/gtest.h>

#include <cmath>

#include "orvel/codec.h"
#include "orvel/constants.h"
#include "orvel/input.h"
#include "test_support.h"

namespace orvel {
namespace {

using test::readTestData;

// Text is split on '\n'. A final newline adds no empty last line, but a blank line in the middle
// is kept, and empty text gives no lines: "a\n" yields {"a"}.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(text.substr(start, nl - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// Names the first differing line rather than dumping two whole sheets.
void expectSameSheet(const std::string& actual, const std::string& expected) {
  const auto a = linesOf(actual), e = linesOf(expected);
  // ASSERT stops at the first differing line. The line number it reports starts at 1.
  for (std::size_t i = 0; i < std::min(a.size(), e.size()); ++i)
    ASSERT_EQ(a[i], e[i]) << "sheet line " << i + 1;
  // The counts and then the whole texts are compared. This catches what the loop cannot, such as
  // extra lines past the shorter sheet or a different final newline.
  EXPECT_EQ(a.size(), e.size());
  EXPECT_EQ(actual, expected);
}

// Each known-answer vault, by its layout, with its golden sheet.
struct Kat {
  // The layout is the key test::kat uses to find the row.
  const char* layout;
  const char* sheetFile;
  // The download name is passed as given into the sheet.
  const char* downloadName;
};
constexpr Kat KATS[] = {
    {"v2", "sheet_v2.txt", "vault-2026-03-01.vault.json"},
    {"v1", "sheet_v1.txt", "vault-2025-11-30.vault.json"},
};

TEST(RecoverySheet, MatchesTheGoldenSheets) {
  for (const Kat& k : KATS) {
    SCOPED_TRACE(k.sheetFile);
    const Json vault = test::katVault(k.layout);
    // The envelope id is computed from the vault, so the golden file fixes the id as well as the
    // layout.
    expectSameSheet(buildRecoverySheet(vault, k.downloadName, computeEnvelopeId(vault)),
                    readTestData(k.sheetFile));
  }
}

TEST(RecoverySheet, OpensItsVaultAlsoWhenResavedWithCrlf) {
  for (const Kat& k : KATS) {
    SCOPED_TRACE(k.sheetFile);
    const Json vault = test::katVault(k.layout);
    const std::string sheet = buildRecoverySheet(vault, k.downloadName, computeEnvelopeId(vault));
    std::string crlf;
    // Every '\n' becomes "\r\n", and no other byte changes.
    for (char c : sheet) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const auto& options = test::kat(k.layout)["options"];
    const std::string phrase = options["password"].get<std::string>();
    // Three inputs are read: the sheet as built, its CRLF copy, and the sheet inside mail text
    // with "> " before its first line and a signature after it.
    for (const std::string& text : {sheet, crlf, "Pasted from mail:\n> " + sheet + "\n-- \nme"}) {
      const Json read = parseVaultInput(text);
      // Comparing canonical forms ignores member order and whitespace.
      EXPECT_EQ(canonicalJSON(read), canonicalJSON(vault));
      // Opening with the row's password must give back the row's plaintext.
      EXPECT_TRUE(openVault(readVaultDocument(&read), asBytes(phrase)) ==
                  options["plaintext"].get<std::string>());
    }
  }
}

TEST(RecoverySheet, LineCountFollowsTheCiphertextLength) {
  const Json v2 = test::katVault("v2");
  const Json v1 = test::katVault("v1");
  // The lengths straddle the 64-character piece boundary.
  for (std::size_t length : {1, 63, 64, 65, 128, 129, 349547}) {
    SCOPED_TRACE(length);
    const std::string ciphertext(length, 'Q');
    // This is ceiling division: 64 gives 1 piece, 65 gives 2, and 129 gives 3.
    const std::size_t pieces = (length + 63) / 64;
    Json v = v2;
    v["content"]["ciphertext"] = ciphertext;
    // The download name and envelope id are held fixed, so only the ciphertext changes the line
    // count.
    auto lines = linesOf(buildRecoverySheet(v, "x", std::string(64, 'a')));
    // A v2 sheet has 106 other lines plus one per piece. A v1 sheet, whose ciphertext lives under
    // aead, has 94.
    EXPECT_EQ(lines.size(), 106 + pieces);
    v = v1;
    v["aead"]["ciphertext"] = ciphertext;
    lines = linesOf(buildRecoverySheet(v, "x", std::string(64, 'a')));
    EXPECT_EQ(lines.size(), 94 + pieces);
    // The last piece holds the remainder.
    const auto label =
        std::find(lines.begin(), lines.end(), "  Encrypted message (ciphertext, base64url):");
    ASSERT_NE(label, lines.end());
    // label[pieces] is the last piece, indented six spaces. For 129 it holds 129 - 2*64 = 1
    // character, and a blank line follows it.
    EXPECT_EQ(label[pieces], "      " + std::string(length - (pieces - 1) * 64, 'Q'));
    EXPECT_EQ(label[pieces + 1], "");
  }
}

TEST(RecoverySheet, LineEndsAndMarkers) {
  const Json vault = test::katVault("v2");
  const std::string sheet = buildRecoverySheet(vault, "x", computeEnvelopeId(vault));
  // The sheet itself is built with '\n' line ends only.
  EXPECT_EQ(sheet.find('\r'), std::string::npos);
  // It ends with a rule of 54 '=' and exactly one newline, with no blank last line.
  EXPECT_TRUE(sheet.ends_with("\n" + std::string(54, '=') + "\n"));
  EXPECT_FALSE(sheet.ends_with("\n\n"));
  // The begin marker has its own line just before "{", and the end marker its own line just after
  // "}".
  const std::size_t begin = sheet.find("\n" + std::string(SHEET_BEGIN_MARKER) + "\n{\n");
  const std::size_t end = sheet.find("\n}\n" + std::string(SHEET_END_MARKER) + "\n");
  ASSERT_NE(begin, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  EXPECT_LT(begin, end);
  // Each marker appears once: no begin marker after the first one, and no end marker after the end
  // one.
  EXPECT_EQ(sheet.find(SHEET_BEGIN_MARKER, begin + 2), std::string::npos);
  EXPECT_EQ(sheet.find(SHEET_END_MARKER, end + 3 + SHEET_END_MARKER.size()), std::string::npos);
  // The span from the opening brace through the closing brace, with no newline after it, is
  // exactly the pretty form of the vault.
  EXPECT_EQ(sheet.substr(begin + 1 + SHEET_BEGIN_MARKER.size() + 1,
                         end + 2 - (begin + 1 + SHEET_BEGIN_MARKER.size() + 1)),
            prettyJSON(vault));
}

TEST(RecoverySheet, ModeAndMemoryLines) {
  struct Case {
    const char* mode;
    double memlimit;
    const char* modeLine;
    const char* mibText;
  };
  // "Share" is not "share", so the mode match is case-sensitive. 8912896 bytes is 8.5 MiB, which
  // shows as 9, while one byte less shows as 8.
  const Case cases[] = {
      {"self", 100663296, "  Mode:              just for yourself", "memory 96 MiB)"},
      {"share", 134217728, "  Mode:              share with someone", "memory 128 MiB)"},
      {"Share", 8912896, "  Mode:              just for yourself", "memory 9 MiB)"},  // 8.5
      {"self", 8912895, "  Mode:              just for yourself", "memory 8 MiB)"},
  };
  Json vault = test::katVault("v2");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.modeLine);
    vault["mode"] = c.mode;
    vault["kdf"]["memlimit"] = c.memlimit;
    // The envelope id "id" plays no part in these lines.
    const auto lines = linesOf(buildRecoverySheet(vault, "x", "id"));
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.modeLine), lines.end());
    const auto mix = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
      return l.find("Phrase mix:") != l.npos;
    });
    ASSERT_NE(mix, lines.end());
    EXPECT_TRUE(mix->ends_with(c.mibText)) << *mix;
  }
}

// The page may ask a sheet of any document: one that does not read as a vault prints each member
// as it stands, and "undefined" for one that is absent.
TEST(RecoverySheet, ADocumentThatDoesNotReadShowsItsMembersAsTheyStand) {
  Json vault = test::katVault("v2");
  vault["version"] = 28;
  vault.erase("kdf");
  vault["wrap"]["nonce"] = Json::array({"a", nullptr, 1.5});
  vault["content"].erase("ciphertext");
  const auto lines = linesOf(buildRecoverySheet(vault, "x", "id"));
  // A missing kdf shows its algorithm, work units and salt as undefined and its memory as NaN. The
  // nonce array joins to "a,,1.5", and version 28 prints as it stands.
  for (const char* expected : {
           "  Made by version:   28",
           "      Phrase mix:    undefined (work units undefined, memory NaN MiB)",
           "      undefined",  // the salt
           "      a,,1.5",     // the wrap nonce
           "      Content:          XChaCha20-Poly1305 (24-byte nonce, 16-byte tag)",
       }) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected;
  }
  const auto label =
      std::find(lines.begin(), lines.end(), "  Encrypted message (ciphertext, base64url):");
  ASSERT_NE(label, lines.end());
  // A missing ciphertext prints as one piece reading "undefined".
  EXPECT_EQ(label[1], "      undefined");
}

}  // namespace
}  // namespace orvel
