// Locking and opening: the known-answer vaults, the shared lock table, size limits, the AAD,
// and checks that no freed heap block still holds the phrase or a key and that secrets sit
// in guarded memory. Opening's failures, one file each, are the vector set's.
#include "orvel/vault.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <vector>

#include "orvel/constants.h"
#include "orvel/crypto.h"
#include "orvel/error.h"
#include "test_support.h"

#if defined(__SANITIZE_ADDRESS__)
// A sanitizer is recognised either by its predefined macro or by `__has_feature`; both set one
// flag, which compiles out the replacement allocation functions at the end and makes the two
// heap-scanning tests skip.
#define ORVEL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORVEL_ASAN 1
#endif
#endif

namespace orvel {
namespace {

using test::cases;
using test::errorOf;
using test::fromHex;
using test::kat;
using test::katVault;

// Secrets are compared without printing them on failure.
#define EXPECT_OPENS_TO(vault, phrase, expected)                                  \
  do {                                                                            \
    const SecretText opened_ = openWith((vault), (phrase));                       \
    EXPECT_TRUE(opened_ == (expected)) << "opened text differs from the message"; \
  } while (0)

// Builds the typed document from the parsed JSON and opens it with the phrase's bytes; every
// opening failure leaves as a `VaultError`, which the secrets test relies on with `EXPECT_THROW`.
SecretText openWith(const Json& vault, const std::string& phrase) {
  return openVault(readVaultDocument(&vault), test::bytesOf(phrase));
}

// The phrase the known-answer row was locked with, read from its options, so tests that edit a
// fixture can still open it.
std::string katPhrase(const std::string& layout) { return kat(layout)["options"]["password"]; }

// Each known-answer row is locked with its fixed options through the builder of its own layout,
// and the pretty form must equal the checked-in file byte for byte.
TEST(KnownAnswer, LockingGivesTheCheckedInBytes) {
  for (const auto& k : cases()["kat"]) {
    const std::string layout = k["layout"];
    SCOPED_TRACE(layout);
    const Json vault = lockVault(layout == "v2" ? test::lockOptionsFrom(k["options"])
                                                : test::lockOptionsV1From(k["options"]));
    const std::string path = test::testdataPath(k["file"]);
    // With ORVEL_WRITE_FIXTURES set, the file is rewritten from the fresh lock before the
    // comparison, so that run records the bytes instead of checking them.
    if (std::getenv("ORVEL_WRITE_FIXTURES")) std::ofstream(path, std::ios::binary) << prettyJSON(vault);
    EXPECT_EQ(prettyJSON(vault), test::readTestData(k["file"]));
  }
}

// A null document pointer is refused with the same message the vector set expects for a JSON value
// that is not an object.
TEST(OpenTable, AbsentVault) {
  EXPECT_EQ(errorOf([] { openVault(readVaultDocument(nullptr), {}); }),
            "Vault malformed: not an object");
}

// Each lock-table row must be refused, and both its message and its code name must match the row.
TEST(LockTable, EveryRow) {
  for (const auto& c : cases()["lock"]) {
    SCOPED_TRACE(c["name"].get<std::string>());
    const auto failure = test::failureOf([&] { lockVault(test::lockOptionsFrom(c["options"])); });
    EXPECT_EQ(failure.message, c["error"].get<std::string>());
    EXPECT_EQ(failure.code, c["code"].get<std::string>());
  }
}

// A message of exactly MAX_PLAINTEXT_BYTES one-byte characters is accepted and seals to that size
// plus the 16-byte tag.
TEST(Lock, MessageSizeIsCountedInUtf8Bytes) {
  const std::string phrase = "size-limit-phrase";
  const std::string largest(MAX_PLAINTEXT_BYTES, 'x');
  const Json vault = lockVault(test::cheapLockOptions(largest, phrase));
  EXPECT_EQ(b64urlDecode(vault["content"]["ciphertext"].get<std::string>()).size(), MAX_PLAINTEXT_BYTES + 16);
  EXPECT_OPENS_TO(vault, phrase, largest);

  std::string twoByteChars;
  // 131073 two-byte characters make 262146 bytes, past the 262144-byte limit although there are
  // only 131073 characters, so this case is refused only if the limit counts bytes.
  for (int i = 0; i < 131073; ++i) twoByteChars += "\xC3\xA9";
  for (const std::string& message : {std::string(MAX_PLAINTEXT_BYTES + 1, 'x'), twoByteChars}) {
    const auto failure =
        test::failureOf([&] { lockVault(test::cheapLockOptions(message, phrase)); });
    EXPECT_EQ(failure.message, "Message too large (max 256 KiB)");
    EXPECT_EQ(failure.code, "too-large");
  }
}

// Space-only text and white space at both ends must come back untouched, as must the bytes after a
// byte-order mark.
TEST(Lock, MessagesComeBackExactly) {
  const std::string phrase = "exact-text-phrase";
  for (const std::string message : {" ", "\n  both ends  \n", "\xEF\xBB\xBF" "after one mark", "\xEF\xBB\xBF\xEF\xBB\xBFtwo"}) {
    const Json vault = lockVault(test::cheapLockOptions(message, phrase));
    // Opening drops one leading byte-order mark, so a message that starts with one comes back
    // three bytes shorter; with two marks, the second one stays.
    const bool leadingMark = message.rfind("\xEF\xBB\xBF", 0) == 0;
    EXPECT_OPENS_TO(vault, phrase, leadingMark ? message.substr(3) : message);
  }
}

// Both locks get the same salt and wrap nonce, but the content nonce and vault key are left to the
// lock itself, which draws them fresh. So the wrapped key and the ciphertext must still differ.
TEST(Lock, FreshValuesEveryTime) {
  const std::string phrase = "two-locks-phrase";
  LockOptions a = test::cheapLockOptions("same", phrase),
              b = test::cheapLockOptions("same", phrase);
  a.salt = b.salt = Bytes(SALT_BYTES, 7);
  a.wrapNonce = b.wrapNonce = Bytes(NONCE_BYTES, 9);
  const Json va = lockVault(std::move(a)), vb = lockVault(std::move(b));
  EXPECT_EQ(va["kdf"]["salt"], vb["kdf"]["salt"]);
  EXPECT_EQ(va["wrap"]["nonce"], vb["wrap"]["nonce"]);
  EXPECT_NE(va["content"]["nonce"], vb["content"]["nonce"]);
  EXPECT_NE(va["wrap"]["wrapped_key"], vb["wrap"]["wrapped_key"]);
  EXPECT_NE(va["content"]["ciphertext"], vb["content"]["ciphertext"]);
  // Unpadded base64url lengths: 22 characters hold a 16-byte salt, 32 a 24-byte nonce, and 64 a
  // 48-byte wrapped key, which is a 32-byte key plus its tag. created_at is a 24-character
  // millisecond time stamp.
  EXPECT_EQ(va["kdf"]["salt"].get<std::string>().size(), 22u);
  EXPECT_EQ(va["wrap"]["nonce"].get<std::string>().size(), 32u);
  EXPECT_EQ(va["wrap"]["wrapped_key"].get<std::string>().size(), 64u);
  EXPECT_EQ(va["created_at"].get<std::string>().size(), 24u);
}

TEST(Lock, AbsentLimitsTakeTheDefaults) {
  const std::string phrase = "defaults-phrase";
  LockOptions opts = test::cheapLockOptions("d", phrase);
  // A zero limit counts as absent, and the lock writes the defaults in its place.
  opts.opslimit = 0;
  opts.memlimit = 0;
  const Json vault = lockVault(std::move(opts));
  EXPECT_EQ(canonicalJSON(vault["kdf"]["opslimit"]), "4");
  EXPECT_EQ(canonicalJSON(vault["kdf"]["memlimit"]), "100663296");
}

TEST(Open, CiphertextSizeCap) {
  Json vault = katVault("v2");
  // One byte over MAX_CIPHERTEXT_BYTES is refused for size before any key derivation or
  // decryption.
  vault["content"]["ciphertext"] = b64urlEncode(Bytes(MAX_CIPHERTEXT_BYTES + 1));
  const auto failure = test::failureOf([&] { openWith(vault, katPhrase("v2")); });
  EXPECT_EQ(failure.message, "Vault too large (max 1024 KiB)");
  EXPECT_EQ(failure.code, "too-large");
}

// Changes to the file that keep every value: white space, member order, number spelling, escapes.
TEST(Open, SurvivesChangesThatKeepTheValues) {
  const std::string original = test::readTestData(kat("v2")["file"]);
  // Replaces every occurrence and resumes after the inserted text, so replacing "\n" with "\r\n"
  // does not find its own output again.
  const auto replaced = [](std::string s, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) s.replace(at, from.size(), to);
    return s;
  };
  // The variants are the canonical form, tabs with CR LF line ends, other spellings of the same
  // numbers, and Unicode escapes in both a value and a member name.
  const std::string variants[] = {
      canonicalJSON(parseJson(original)),
      replaced(replaced(original, "  ", "\t"), "\n", "\r\n"),
      replaced(replaced(original, "\"opslimit\": 1,", "\"opslimit\": 1.0,"), "33554432", "3.3554432e7"),
      replaced(replaced(original, "argon2id", "\\u0061rgon2id"), "\"mode\"", "\"m\\u006fde\""),
  };
  for (const auto& text : variants) {
    const Json vault = parseJson(text);
    // Each variant's AAD equals the fixture's, so the AAD is rebuilt from the parsed values and
    // not from the file's text.
    EXPECT_EQ(buildAAD(vault, VaultLayout::v2), buildAAD(katVault("v2"), VaultLayout::v2));
    EXPECT_OPENS_TO(vault, katPhrase("v2"), kat("v2")["options"]["plaintext"].get<std::string>());
  }
}

// A fixed V2 document with the preset's limits and an empty wrapped key and ciphertext; building
// an AAD needs no valid seal.
Json documentWith(const LockPreset& preset, std::string_view mode) {
  return parseJson(R"({"schema":"ZEL-KOVA-TR-VAULT-V2","version":"0.28.1","created_at":"2026-03-01T09:05:07.042Z",)"
                   R"("mode":")" + std::string(mode) + R"(","kdf":{"algorithm":"argon2id","opslimit":)" +
                   formatNumber(preset.opslimit) + R"(,"memlimit":)" + formatNumber(preset.memlimit) +
                   R"(,"salt":"AAECAwQFBgcICQoLDA0ODw"},"wrap":{"algorithm":"XChaCha20-Poly1305",)"
                   R"("nonce":"EBESExQVFhcYGRobHB0eHyAhIiMkJSYn","wrapped_key":""},"content":{"algorithm":)"
                   R"("XChaCha20-Poly1305","nonce":"MDEyMzQ1Njc4OTo7PD0-P0BBQkNERUZH","ciphertext":""}})");
}

TEST(Aad, Lengths) {
  // "share" is one letter longer than "self", giving 377. The quick preset's limits take one fewer
  // digit in total, giving 375.
  EXPECT_EQ(buildAAD(documentWith(*findPreset("strong"), "self"), VaultLayout::v2).size(), 376u);
  EXPECT_EQ(buildAAD(documentWith(*findPreset("strong"), "share"), VaultLayout::v2).size(), 377u);
  EXPECT_EQ(buildAAD(documentWith(*findPreset("quick"), "self"), VaultLayout::v2).size(), 375u);

  // Copying the content section to `aead` under the V1 schema gives a V1 AAD that is 88 bytes
  // shorter than the V2 AAD of the same document.
  Json v1 = documentWith(*findPreset("strong"), "self");
  v1["schema"] = SCHEMA_V1;
  v1["aead"] = v1["content"];
  EXPECT_EQ(buildAAD(v1, VaultLayout::v1).size(), 376u - 88u);
}

// Neither an unknown top-level member nor a change to wrapped_key or ciphertext moves the AAD, so
// the sealed values are outside the bytes they are bound to.
TEST(Aad, BindsOnlyTheNamedMembers) {
  const Json base = documentWith(*findPreset("strong"), "self");
  Json extra = base;
  extra["note"] = "x";
  extra["wrap"]["wrapped_key"] = "changed";
  extra["content"]["ciphertext"] = "changed";
  EXPECT_EQ(buildAAD(extra, VaultLayout::v2), buildAAD(base, VaultLayout::v2));
  const std::string aad = [&] {
    const Bytes b = buildAAD(base, VaultLayout::v2);
    return std::string(b.begin(), b.end());
  }();
  // The AAD starts with the content section, with its nonce straight after the algorithm and no
  // ciphertext between them.
  EXPECT_EQ(aad.rfind(R"({"content":{"algorithm":"XChaCha20-Poly1305","nonce":)", 0), 0u);
}

// The typed record holds every field of a stored vault: written out again it is the document, and
// its AAD is the document's. Only what opening needs is kept, so unknown members are left behind.
TEST(VaultDocument, HoldsEveryFieldOfTheStoredVaults) {
  // For both layouts the unknown `note` member is dropped on reading, so writing the record out
  // gives back the stored fixture exactly and the same AAD.
  for (const std::string layout : {"v2", "v1"}) {
    SCOPED_TRACE(layout);
    const Json vault = katVault(layout);
    Json extra = vault;
    extra["note"] = "x";
    VaultDocument doc = readVaultDocument(&extra);
    decodeVaultDocument(doc);
    EXPECT_EQ(doc.layout, layout == "v2" ? VaultLayout::v2 : VaultLayout::v1);
    EXPECT_EQ(prettyJSON(vaultJson(doc)), prettyJSON(vault));
    EXPECT_EQ(buildAAD(doc), buildAAD(vault, doc.layout));
  }
}

// The identifier is 64 lower-case hex digits, a 32-byte digest. Changing the last character of any
// of four members must change it.
TEST(EnvelopeId, HexOfTheWholeDocumentChangingWithAnyCharacter) {
  const Json vault = katVault("v2");
  const std::string id = computeEnvelopeId(vault);
  ASSERT_EQ(id.size(), 64u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
  for (const char* pointer : {"/content/ciphertext", "/wrap/wrapped_key", "/created_at", "/kdf/salt"}) {
    Json changed = vault;
    std::string& s = changed[Json::json_pointer(pointer)].get_ref<std::string&>();
    // The character becomes 'B' if it was 'A', and 'A' otherwise, so the text always changes.
    s.back() = s.back() == 'A' ? 'B' : 'A';
    EXPECT_NE(computeEnvelopeId(changed), id) << pointer;
  }
}

// --- Secrets: every freed heap block is searched for the phrase and the keys of one operation.

std::atomic<bool> g_scanning{false};
// Counts each pair of a freed block and a needle found inside it.
std::atomic<int> g_leaks{0};
// Points at the needles of the active SecretScan, or is null when no scan is active.
std::vector<Bytes>* g_needles = nullptr;

// Called for each freed block. Blocks shorter than a needle are skipped for that needle. It is
// unused under the sanitizer, where its only caller is compiled out.
[[maybe_unused]] void scanFreedBlock(const void* p, std::size_t n) {
  if (!g_scanning.load(std::memory_order_relaxed) || g_needles == nullptr) return;
  const auto* bytes = static_cast<const std::uint8_t*>(p);
  for (const Bytes& needle : *g_needles) {
    if (n >= needle.size() && std::search(bytes, bytes + n, needle.begin(), needle.end()) != bytes + n) ++g_leaks;
  }
}

// Only one scan may exist at a time, because it points the globals at its own needles.
class SecretScan {
 public:
  // The needle pointer and the zeroed count are in place before scanning is turned on, so the
  // first scanned block already sees them.
  explicit SecretScan(std::vector<Bytes> needles) : needles_(std::move(needles)) {
    g_needles = &needles_;
    g_leaks = 0;
    g_scanning = true;
  }
  // Scanning stops before the pointer is cleared. needles_ is destroyed after this body runs, so
  // freeing the needle buffers themselves is never counted.
  ~SecretScan() {
    g_scanning = false;
    g_needles = nullptr;
  }
  int leaks() const { return g_leaks.load(); }

 private:
  std::vector<Bytes> needles_;
};

// The scan can see a leak: a copy of the phrase freed without wiping is found.
TEST(Secrets, TheScanFindsAPhraseFreedUnwiped) {
#ifdef ORVEL_ASAN
  GTEST_SKIP() << "the sanitizer owns the allocator";
#endif
  const std::string phrase = kat("v2")["options"]["password"];
  // The needles are declared before the scan, so they are destroyed after it, with scanning
  // already off.
  const std::vector<Bytes> needles{Bytes(phrase.begin(), phrase.end())};
  SecretScan scan(needles);
  {
    // The copy's buffer is freed unwiped at the end of this block while the scan is on, so its
    // bytes must be found.
    Bytes copy(phrase.begin(), phrase.end());
    // Keeps the compiler from leaving out a copy that nothing reads.
    asm volatile("" : : "r"(copy.data()) : "memory");
  }
  // Allocation zeroes every block, so any hit here comes from the copy itself.
  EXPECT_GT(scan.leaks(), 0);
}

TEST(Secrets, NoFreedBlockHoldsThePhraseOrAKey) {
#ifdef ORVEL_ASAN
  GTEST_SKIP() << "the sanitizer owns the allocator";
#endif
  const auto& options = kat("v2")["options"];
  const std::string phrase = options["password"];
  const Bytes salt = fromHex(options["saltHex"]);
  const Bytes vaultKey = fromHex(options["vaultKeyHex"]);
  // The wrap key is derived independently with the vault's own KDF inputs so that the scan can
  // look for it. It stays on the stack, outside any heap block.
  std::array<std::uint8_t, KEY_BYTES> wrapKey{};
  crypto::pwhash(wrapKey.data(), wrapKey.size(), test::bytesOf(phrase).data(), phrase.size(), salt.data(),
                 options["opslimit"].get<std::uint64_t>(), options["memlimit"].get<std::size_t>());
  const std::vector<Bytes> needles{Bytes(phrase.begin(), phrase.end()), vaultKey,
                                   Bytes(wrapKey.begin(), wrapKey.end())};
  // The fixture and its tampered copy are prepared before scanning starts, and neither holds a
  // secret.
  const Json fixture = katVault("v2");
  Json tampered = fixture;
  Bytes sealed = b64urlDecode(tampered["content"]["ciphertext"].get<std::string>());
  // One flipped bit in the first ciphertext byte leaves the wrap layer intact, so the phrase
  // unwraps the key and the content layer then fails.
  sealed.at(0) ^= 1;
  tampered["content"]["ciphertext"] = b64urlEncode(sealed);

  SecretScan scan(needles);
  // The known-answer options fix the vault key, so the vaultKey needle is the key this lock
  // actually uses.
  const Json locked = lockVault(test::lockOptionsFrom(options));
  EXPECT_EQ(scan.leaks(), 0) << "after a lock";
  openWith(locked, phrase);
  EXPECT_EQ(scan.leaks(), 0) << "after an open";
  // A wrong phrase and a tampered content layer fail along different paths, and neither may leave
  // a secret behind.
  EXPECT_THROW(openWith(fixture, "not-the-phrase"), VaultError);
  EXPECT_THROW(openWith(tampered, phrase), VaultError);
  EXPECT_EQ(scan.leaks(), 0) << "after failed opens";
}

// Natively a secret sits right before a guard page: a write one past its end stops the process
// instead of reaching other memory.
TEST(SecretsDeathTest, AWritePastASecretTraps) {
  // An empty pattern accepts any output. The block runs in a child process, and only its death is
  // required.
  EXPECT_DEATH(
      {
        SecretBytes key(KEY_BYTES);
        volatile std::uint8_t* past = key.data() + key.size();
        *past = 1;
      },
      "");
}

}  // namespace
}  // namespace orvel

#ifndef ORVEL_ASAN
// Replaceable allocation functions that let the secrets test look at each block as it is freed.
// Each block carries its size in front of it.
namespace {
// The header is as wide as the strictest fundamental alignment, so the pointer handed out keeps
// malloc's alignment.
constexpr std::size_t HEADER = alignof(std::max_align_t);
void* allocate(std::size_t n) {
  // The size is stored at the front of the block, where release() reads it back.
  auto* raw = static_cast<unsigned char*>(std::malloc(n + HEADER));
  // A null from malloc becomes std::bad_alloc, as a replaced operator new must throw on failure.
  if (raw == nullptr) throw std::bad_alloc();
  std::memcpy(raw, &n, sizeof n);
  // Every block starts clean, so what a freed block holds was written into it, not left over from
  // an earlier block in memory that malloc hands out again.
  std::memset(raw + HEADER, 0, n);
  return raw + HEADER;
}
// Deleting null does nothing and is never scanned.
void release(void* p) noexcept {
  if (p == nullptr) return;
  auto* raw = static_cast<unsigned char*>(p) - HEADER;
  std::size_t n;
  std::memcpy(&n, raw, sizeof n);
  // The block is scanned while it still holds its bytes, before free() can reuse or change them.
  orvel::scanFreedBlock(p, n);
  std::free(raw);
}
}  // namespace

// Plain and array forms share one allocator. The sized deletes ignore their size argument and use
// the stored header instead.
void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
#endif
