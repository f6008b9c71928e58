// The three commands through the bridge's dispatcher, with stand-in dialogs, clipboard and files.
#include <gtest/gtest.h>

#include "command_registry.h"
#include "fakes.h"

namespace orvel::host {
namespace {

using testing::Answers;
using testing::Host;
using Kind = DialogResult::Kind;

// A test's Answers are declared before its Bridge: a dialog still open when the host goes answers
// its command as lost, into those Answers, which must still be there.
struct Bridge : Host {
  // The dispatcher under test; the commands it runs reach dialogs, clipboard and files only
  // through the services that Host holds.
  CommandRegistry registry;
  // Registering against Host's services lets each test drive the commands through the registry as
  // the page would, then inspect or end the dialogs, clipboard and files itself.
  Bridge() { registerHostCommands(registry, services); }
  // The request is dumped to text because dispatch takes the raw string the page sends; the answer
  // may arrive later, through the responder, when a dialog ends.
  void invoke(const nlohmann::json& request, Answers& answers) {
    registry.dispatch(request.dump(), answers.responder());
  }
};

// The text holds line feeds and escaped quotes, so the written-file check shows it is stored byte
// for byte.
const nlohmann::json SAVE_REQUEST = {
    {"cmd", "save_vault_file"},
    {"args", {{"payload", {{"filename", "vault-1.vault.json"}, {"text", "{\n  \"a\": 1\n}\n"}}}}}};
// No arguments are needed to pick a file.
const nlohmann::json PICK_REQUEST = {{"cmd", "pick_vault_file"}};

// A name ending in ".txt", in any case, gets the recovery sheet filter with "txt"; any other name,
// including a bare "txt" with no dot, gets the vault filter with "json".
TEST(SaveFilter, FollowsTheNameEnding) {
  const struct {
    const char* filename;
    const char* filter;
    const char* extension;
  } cases[] = {
      {"vault-recovery-2026-12-14_14-10-31-123.txt", "Recovery sheet", "txt"},
      {"vault-2026-12-14_14-10-31-123.vault.json", "Vault", "json"},
      {"NOTES.TXT", "Recovery sheet", "txt"},
      {"vault.bin", "Vault", "json"},
      {"txt", "Vault", "json"},
  };
  for (const auto& c : cases) {
    const FileFilter filter = saveFilterFor(c.filename);
    EXPECT_EQ(filter.name, c.filter) << c.filename;
    EXPECT_EQ(filter.extensions, std::vector<std::string>{c.extension}) << c.filename;
  }
}

// The dialog only ever proposes a plain file name, so one Return can never save elsewhere than
// in the folder it shows; the filter still follows the name the page sent.
TEST(SaveVaultFile, ProposesOnlyAPlainFileName) {
  // The 240-byte stem is cut while the ending is kept whole: both expected names come to 200
  // bytes, 189 plus the 11 bytes of ".vault.json" and 196 plus the 4 bytes of ".TXT".
  const std::string longStem(240, 's');
  // 203 bytes, where byte 200 would fall inside the second e-acute.
  const std::string wide = std::string(195, 'w') + "\u00e9\u00e9.txt";
  // Folder parts are dropped up to the last slash or backslash, along with a leading "~". NUL,
  // escape, tab, DEL and the two-byte control sequence before "d" are removed, while printable
  // text such as "[31m" stays. A name that ends up empty or names only a folder falls back to
  // "vault.json".
  const struct {
    std::string sent, proposed, filter;
  } cases[] = {
      {"vault-1.vault.json", "vault-1.vault.json", "Vault"},
      {"../../x", "x", "Vault"},
      {"/abs/path", "path", "Vault"},
      {"~/x", "x", "Vault"},
      {"..\\..\\win.vault.json", "win.vault.json", "Vault"},
      {std::string("nul\0after.vault.json", 20), "nulafter.vault.json", "Vault"},
      {"a\x1b[31mb\tc\x7f\xc2\x9b" "d.txt", "a[31mbcd.txt", "Recovery sheet"},
      {"..", "vault.json", "Vault"},
      {"/", "vault.json", "Vault"},
      {"dir/.", "vault.json", "Vault"},
      {"", "vault.json", "Vault"},
      {longStem + ".vault.json", std::string(189, 's') + ".vault.json", "Vault"},
      {longStem + ".TXT", std::string(196, 's') + ".TXT", "Recovery sheet"},
      {wide, std::string(195, 'w') + ".txt", "Recovery sheet"},
  };
  for (const auto& c : cases) {
    // A new Answers and Bridge for each case make shown[0] this case's own dialog.
    Answers answers;
    Bridge host;
    nlohmann::json request = SAVE_REQUEST;
    // Only the name changes; the text stays that of SAVE_REQUEST.
    request["args"]["payload"]["filename"] = c.sent;
    host.invoke(request, answers);
    // A fatal check here stops before shown[0] is read when no dialog was shown.
    ASSERT_EQ(host.dialogs.shown.size(), 1u) << c.sent;
    const DialogOptions& options = host.dialogs.shown[0].options;
    EXPECT_EQ(options.proposedName, c.proposed) << c.sent;
    ASSERT_EQ(options.filters.size(), 1u);
    EXPECT_EQ(options.filters[0].name, c.filter) << c.sent;
    // Every case sets proposedName, so it can be dereferenced once the equality above has passed.
    EXPECT_LE(options.proposedName->size(), MAX_SAVE_NAME_BYTES);
  }
}

// HOME is chosen over USERPROFILE, even when only the profile has a Downloads folder. Downloads
// under the chosen root is used when it exists, and the root itself otherwise. With neither
// variable set there is no start folder. The backslash case shows that Downloads is found for a
// Windows-style root.
TEST(SaveStartFolder, PrefersHomeThenUserProfileAndTheirDownloads) {
  const struct {
    std::optional<std::string> home, profile;
    std::vector<std::string> folders;
    std::optional<std::string> expected;
  } cases[] = {
      {"/home/a", std::nullopt, {"/home/a/Downloads"}, "/home/a/Downloads"},
      {"/home/a", std::nullopt, {}, "/home/a"},
      {std::nullopt, "/users/b", {"/users/b/Downloads"}, "/users/b/Downloads"},
      {std::nullopt, "/users/b", {}, "/users/b"},
      {std::nullopt, "C:\\Users\\b", {"C:\\Users\\b\\Downloads"}, "C:\\Users\\b\\Downloads"},
      {"/home/a", "/users/b", {"/users/b/Downloads"}, "/home/a"},
      {"/home/a", "/users/b", {"/home/a/Downloads", "/users/b/Downloads"}, "/home/a/Downloads"},
      {std::nullopt, std::nullopt, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    testing::FakeFileSystem files;
    // Only the variables a case sets exist, and only the listed paths count as existing folders.
    if (c.home) files.env["HOME"] = *c.home;
    if (c.profile) files.env["USERPROFILE"] = *c.profile;
    files.folders.insert(c.folders.begin(), c.folders.end());
    EXPECT_EQ(saveStartFolder(files), c.expected)
        << "HOME=" << c.home.value_or("-") << " USERPROFILE=" << c.profile.value_or("-");
  }
}

// The whole successful save runs from request through dialog to the file written at the path the
// user chose.
TEST(SaveVaultFile, ShowsTheDialogAndWritesExactlyTheText) {
  Bridge host;
  // With HOME set and its Downloads folder present, Downloads becomes the start folder.
  host.files.env["HOME"] = "/home/u";
  host.files.folders.insert("/home/u/Downloads");
  Answers answers;
  host.invoke(SAVE_REQUEST, answers);

  ASSERT_EQ(host.dialogs.shown.size(), 1u);
  const DialogOptions& options = host.dialogs.shown[0].options;
  EXPECT_TRUE(host.dialogs.shown[0].saving);
  EXPECT_EQ(options.title, "Save vault file");
  EXPECT_EQ(options.proposedName, "vault-1.vault.json");
  EXPECT_EQ(options.startFolder, "/home/u/Downloads");
  // The command answers only when the dialog ends, not when the request is dispatched.
  EXPECT_TRUE(answers.received.empty()) << "answered before the dialog closed";

  // Ending dialog 0 with a path makes the answer report that path, which can differ from the
  // proposed name, and writes the text there unchanged.
  host.dialogs.choose(0, "/home/u/Downloads/mine.vault.json");
  ASSERT_TRUE(answers.only().ok);
  EXPECT_EQ(answers.only().result.dump(),
            R"({"saved":true,"path":"/home/u/Downloads/mine.vault.json"})");
  EXPECT_EQ(host.files.files.at("/home/u/Downloads/mine.vault.json"), "{\n  \"a\": 1\n}\n");
}

// The chosen path holds a byte that is not UTF-8; instead of failing, the answer reports it with
// the UTF-8 bytes of the replacement character in its place, as JSON text requires.
TEST(SaveVaultFile, ReportsAPathThatIsNotUnicodeWithReplacementCharacters) {
  Answers answers;
  Bridge host;
  host.invoke(SAVE_REQUEST, answers);
  host.dialogs.choose(0, "/tmp/caf\xE9.json");
  EXPECT_EQ(answers.only().result["path"], "/tmp/caf\xEF\xBF\xBD.json");
}

// The open dialog has no proposed name and no start folder, and one vault filter spans three
// extensions. Arguments the command does not use are ignored.
TEST(PickVaultFile, ShowsTheOpenDialogAndReturnsTheText) {
  Bridge host;
  host.files.files["/data/nested/deeper/box.vault.json"] = "{\"schema\":1}";
  Answers answers;
  host.invoke({{"cmd", "pick_vault_file"}, {"args", {{"ignored", true}}}}, answers);

  ASSERT_EQ(host.dialogs.shown.size(), 1u);
  const DialogOptions& options = host.dialogs.shown[0].options;
  EXPECT_FALSE(host.dialogs.shown[0].saving);
  EXPECT_EQ(options.title, "Open a vault");
  ASSERT_EQ(options.filters.size(), 1u);
  EXPECT_EQ(options.filters[0].name, "Vault");
  EXPECT_EQ(options.filters[0].extensions, (std::vector<std::string>{"json", "vault", "txt"}));
  EXPECT_FALSE(options.proposedName);
  EXPECT_FALSE(options.startFolder);

  host.dialogs.choose(0, "/data/nested/deeper/box.vault.json");
  // The filename in the answer is the last part of the path only.
  EXPECT_EQ(answers.only().result.dump(),
            R"({"loaded":true,"text":"{\"schema\":1}","filename":"box.vault.json"})");
}

// An empty file and a byte-order mark pass as they are. Each byte that is not UTF-8 becomes one
// replacement character, so the 6 UTF-16 bytes become 10: two 3-byte replacement characters plus
// "{", NUL, "}", NUL.
TEST(PickVaultFile, DecodesContentAsUtf8RepairingWhatIsNot) {
  const struct {
    const char* label;
    std::string bytes;
    std::optional<std::string> text;  // the text, or the error when empty
    std::string error;
  } cases[] = {
      {"empty file", "", "", ""},
      {"byte-order mark kept", "\xEF\xBB\xBF{}", "\xEF\xBB\xBF{}", ""},
      {"UTF-16 with its mark", std::string("\xFF\xFE{\0}\0", 6),
       std::string("\uFFFD\uFFFD{\0}\0", 10), ""},
      {"Latin-1 accents", "caf\xE9 cr\xE8me", "caf\uFFFD cr\uFFFDme", ""},
  };
  for (const auto& c : cases) {
    Bridge host;
    host.files.files["/f"] = c.bytes;
    Answers answers;
    host.invoke(PICK_REQUEST, answers);
    host.dialogs.choose(0, "/f");
    const CommandAnswer& answer = answers.only();
    if (c.text) {
      ASSERT_TRUE(answer.ok) << c.label;
      EXPECT_TRUE(answer.result["text"] == *c.text) << c.label;
    } else {
      EXPECT_FALSE(answer.ok) << c.label;
      EXPECT_EQ(answer.error, c.error) << c.label;
    }
  }
}

// A launch file is read without a dialog and answered in the same shape as a picked file. A
// failure is prefixed with "Could not open" and the name as given, even a relative one.
TEST(LaunchFile, IsReadAsAPickedFileAndARefusalNamesIt) {
  testing::FakeFileSystem files;
  files.files["/v/box.vault.json"] = "{}";
  files.files["/v/binary.dat"] = "\xFF";
  const CommandAnswer read = loadLaunchFile(files, "/v/box.vault.json");
  ASSERT_TRUE(read.ok);
  EXPECT_EQ(read.result.dump(), R"({"loaded":true,"text":"{}","filename":"box.vault.json"})");
  EXPECT_EQ(loadLaunchFile(files, "missing.vault.json").error,
            "Could not open missing.vault.json: read failed: No such file or directory");
  // Bytes that are not UTF-8 are read as U+FFFD, for the engine to judge.
  const CommandAnswer binary = loadLaunchFile(files, "/v/binary.dat");
  ASSERT_TRUE(binary.ok);
  EXPECT_EQ(binary.result["text"], "\uFFFD");
  // A name that is not UTF-8 is shown with replacement characters, as saved paths are.
  EXPECT_EQ(loadLaunchFile(files, "caf\xE9.json").error,
            "Could not open caf\uFFFD.json: read failed: No such file or directory");
}

// Unlike a saved path, a picked name that is not UTF-8 is not repaired: filename becomes null
// while the text still loads.
TEST(PickVaultFile, GivesNoFileNameWhenItIsNotUnicode) {
  Bridge host;
  host.files.files["/in/caf\xE9.json"] = "{}";
  Answers answers;
  host.invoke(PICK_REQUEST, answers);
  host.dialogs.choose(0, "/in/caf\xE9.json");
  EXPECT_EQ(answers.only().result.dump(), R"({"loaded":true,"text":"{}","filename":null})");
}

// A successful copy answers ok with a null result.
TEST(CopyToClipboard, PutsTheTextOnTheClipboard) {
  Answers answers;
  Bridge host;
  host.invoke({{"cmd", "copy_to_clipboard"}, {"args", {{"text", "ZEL-VAULT-V2.abc"}}}}, answers);
  ASSERT_TRUE(answers.only().ok);
  EXPECT_TRUE(answers.only().result.is_null());
  EXPECT_EQ(host.clipboard.content, "ZEL-VAULT-V2.abc");
}

// Every way a request can fail, and the one answer each gets.
TEST(HostCommands, FailureTable) {
  // Argument errors come before any dialog: a missing payload, a missing nested field named by its
  // dotted path, a field of the wrong type, and null args counting as a missing text. Dialog
  // endings follow: a cancel is ok with every field null or false, while a lost dialog, a
  // non-local answer or a failing read or write is an error. A repaired read is still ok, each bad
  // byte becoming one replacement character.
  const struct {
    const char* label;
    nlohmann::json request;
    std::function<void(Bridge&)> arrange;  // before the request
    std::function<void(Bridge&)> act;      // after it: how the dialog ends
    bool ok;
    std::string expected;  // the result's JSON, or the error text
  } cases[] = {
      {"unknown command",
       {{"cmd", "delete_everything"}, {"args", nlohmann::json::object()}},
       {},
       {},
       false,
       "unknown command: delete_everything"},
      {"names are case-sensitive",
       {{"cmd", "Pick_Vault_File"}},
       {},
       {},
       false,
       "unknown command: Pick_Vault_File"},
      {"save without payload",
       {{"cmd", "save_vault_file"}, {"args", nlohmann::json::object()}},
       {},
       {},
       false,
       "command save_vault_file is missing argument payload"},
      {"save without filename",
       {{"cmd", "save_vault_file"}, {"args", {{"payload", {{"text", "x"}}}}}},
       {},
       {},
       false,
       "command save_vault_file is missing argument payload.filename"},
      {"save with a text that is not a text",
       {{"cmd", "save_vault_file"}, {"args", {{"payload", {{"filename", "a"}, {"text", 5}}}}}},
       {},
       {},
       false,
       "command save_vault_file: argument payload.text must be a text"},
      {"copy without text",
       {{"cmd", "copy_to_clipboard"}, {"args", nullptr}},
       {},
       {},
       false,
       "command copy_to_clipboard is missing argument text"},
      {"save: dialog answer lost",
       SAVE_REQUEST,
       {},
       [](Bridge& b) { b.dialogs.lose(0); },
       false,
       "save dialog channel closed: the dialog ended without an answer"},
      {"save: cancelled",
       SAVE_REQUEST,
       {},
       [](Bridge& b) {
         // A cancelled save still answers ok, with saved false and a null path.
         b.dialogs.answer(0, {Kind::Cancelled, ""});
       },
       true,
       R"({"saved":false,"path":null})"},
      {"save: not a local path",
       SAVE_REQUEST,
       {},
       [](Bridge& b) {
         // The dialog's text follows "invalid path: " in the error.
         b.dialogs.answer(0, {Kind::NotLocal, "remote"});
       },
       false,
       "invalid path: remote"},
      {"save: write fails", SAVE_REQUEST,
       [](Bridge& b) { b.files.writeFailure = "No space left on device"; },
       [](Bridge& b) { b.dialogs.choose(0, "/full/v.json"); }, false,
       "write failed: No space left on device"},
      {"pick: dialog answer lost",
       PICK_REQUEST,
       {},
       [](Bridge& b) { b.dialogs.lose(0); },
       false,
       "open dialog channel closed: the dialog ended without an answer"},
      {"pick: cancelled",
       PICK_REQUEST,
       {},
       [](Bridge& b) {
         // A cancelled pick answers ok, with loaded false and a null text and filename.
         b.dialogs.answer(0, {Kind::Cancelled, ""});
       },
       true,
       R"({"loaded":false,"text":null,"filename":null})"},
      {"pick: not a local path",
       PICK_REQUEST,
       {},
       [](Bridge& b) {
         // The pick command reports a non-local answer the same way the save command does.
         b.dialogs.answer(0, {Kind::NotLocal, "remote"});
       },
       false,
       "invalid path: remote"},
      {"pick: read fails",
       PICK_REQUEST,
       {},
       [](Bridge& b) { b.dialogs.choose(0, "/gone"); },
       false,
       "read failed: No such file or directory"},
      {"pick: not UTF-8, repaired", PICK_REQUEST,
       [](Bridge& b) { b.files.files["/bad"] = "ok\xC0\xAF"; },
       [](Bridge& b) { b.dialogs.choose(0, "/bad"); }, true,
       "{\"loaded\":true,\"text\":\"ok\uFFFD\uFFFD\",\"filename\":\"bad\"}"},
      {"copy: clipboard refuses",
       {{"cmd", "copy_to_clipboard"}, {"args", {{"text", "t"}}}},
       [](Bridge& b) { b.clipboard.failure = "the display has no clipboard"; },
       {},
       false,
       "clipboard write failed: the display has no clipboard"},
  };
  // The files are captured after arrange, so the last check shows that no case changes any file,
  // not even a failing write.
  for (const auto& c : cases) {
    Bridge host;
    if (c.arrange) c.arrange(host);
    const auto filesBefore = host.files.files;
    Answers answers;
    host.invoke(c.request, answers);
    // A case that ends a dialog must have shown exactly one; a case without act must be refused
    // before any dialog is shown.
    if (c.act) {
      ASSERT_EQ(host.dialogs.shown.size(), 1u) << c.label;
      c.act(host);
    } else {
      EXPECT_TRUE(host.dialogs.shown.empty()) << c.label << ": a refused request showed a dialog";
    }
    // Each request gets exactly one answer, neither none nor a second one.
    ASSERT_EQ(answers.received.size(), 1u) << c.label;
    const CommandAnswer& answer = answers.only();
    EXPECT_EQ(answer.ok, c.ok) << c.label;
    // The result's JSON is compared when the answer is ok, and the error text otherwise.
    EXPECT_EQ(answer.ok ? answer.result.dump() : answer.error, c.expected) << c.label;
    EXPECT_EQ(host.files.files, filesBefore) << c.label << ": files changed";
  }
}

// Two saves can have dialogs open at once here. Each dialog's end answers only its own request, in
// whatever order the dialogs close, and a cancel writes nothing, so only the chosen sheet file
// exists afterward.
TEST(SaveVaultFile, OverlappingSavesAreEachAnsweredForTheirOwnDialog) {
  Answers first, second;
  Bridge host;
  nlohmann::json other = SAVE_REQUEST;
  other["args"]["payload"] = {{"filename", "vault-recovery-1.txt"}, {"text", "sheet"}};
  host.invoke(SAVE_REQUEST, first);
  host.invoke(other, second);
  ASSERT_EQ(host.dialogs.shown.size(), 2u);
  EXPECT_EQ(host.dialogs.shown[1].options.filters[0].name, "Recovery sheet");

  host.dialogs.choose(1, "/out/sheet.txt");
  EXPECT_TRUE(first.received.empty());
  EXPECT_EQ(second.only().result["path"], "/out/sheet.txt");
  host.dialogs.answer(0, {Kind::Cancelled, ""});
  EXPECT_EQ(first.only().result.dump(), R"({"saved":false,"path":null})");
  EXPECT_EQ(second.received.size(), 1u);
  EXPECT_EQ(host.files.files, (std::map<std::string, std::string>{{"/out/sheet.txt", "sheet"}}));
}

// These requests are passed to dispatch as raw text, since invoke always sends valid JSON. Text
// that is not JSON, or JSON that is not an object, is malformed. A missing or non-text name is
// refused, as are arguments that are present but not an object.
TEST(CommandRegistry, RefusesRequestsThatAreNotCommands) {
  const struct {
    const char* request;
    const char* error;
  } cases[] = {
      {"not json", "malformed bridge request"},
      {"[\"pick_vault_file\"]", "malformed bridge request"},
      {"{\"args\":{}}", "the command name must be a text"},
      {"{\"cmd\":7}", "the command name must be a text"},
      {"{\"cmd\":\"copy_to_clipboard\",\"args\":\"text\"}",
       "command copy_to_clipboard: arguments must be an object"},
  };
  for (const auto& c : cases) {
    Answers answers;
    Bridge host;
    host.registry.dispatch(c.request, answers.responder());
    EXPECT_FALSE(answers.only().ok) << c.request;
    EXPECT_EQ(answers.only().error, c.error) << c.request;
  }
}

// The name kept in the error stops after the 63 x's instead of splitting the multibyte character
// after them, then gains "...", so the error stays short and valid text.
TEST(CommandRegistry, CutsAnAbsurdCommandNameShortOnACharacterBoundary) {
  Answers answers;
  Bridge host;
  std::string name = std::string(63, 'x') + "\xC3\xA9" + std::string(500, 'y');
  host.invoke({{"cmd", name}}, answers);
  EXPECT_EQ(answers.only().error, "unknown command: " + std::string(63, 'x') + "...");
}

}  // namespace
}  // namespace orvel::host
