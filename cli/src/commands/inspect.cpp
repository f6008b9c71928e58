// inspect: what a vault says of itself, and whether it passes every check short of the phrase.
#include <optional>
#include <string>

#include "commands.h"
#include "failure.h"
#include "input.h"
#include "orvel/codec.h"
#include "orvel/constants.h"
#include "orvel/json.h"
#include "orvel/vault.h"
#include "output.h"
#include "terminal.h"

namespace orvel::tool {
namespace {

// The members inspect shows, each absent as nothing. Taken from the typed record when the vault
// reads; from the input's own members, as they stand, when it does not, so that people see what
// is wrong with it.
struct ShownMembers {
  std::optional<std::string> layout;  // "V2" or "V1"; nothing for any other schema
  std::optional<Json> schema, version, createdAt, mode, kdfAlgorithm, opslimit, memlimit;
};

ShownMembers shownMembers(const VaultDocument& doc) {
  ShownMembers m;
  m.layout = doc.layout == VaultLayout::v2 ? "V2" : "V1";
  if (doc.schema) m.schema = *doc.schema;
  m.version = doc.version;
  m.createdAt = doc.createdAt;
  m.mode = doc.mode;
  m.kdfAlgorithm = doc.kdfAlgorithm;
  m.opslimit = doc.opslimit;
  m.memlimit = doc.memlimit;
  return m;
}

ShownMembers shownMembers(const Json* vault) {
  const auto as = [](const Json* v) { return v ? std::optional<Json>(*v) : std::nullopt; };
  const Json* kdf = member(vault, "kdf");
  ShownMembers m;
  m.schema = as(member(vault, "schema"));
  if (m.schema && m.schema->is_string()) {
    const std::string& name = m.schema->get_ref<const std::string&>();
    if (name == SCHEMA_V2) m.layout = "V2";
    if (name == SCHEMA_V1) m.layout = "V1";
  }
  m.version = as(member(vault, "version"));
  m.createdAt = as(member(vault, "created_at"));
  m.mode = as(member(vault, "mode"));
  m.kdfAlgorithm = as(member(kdf, "algorithm"));
  m.opslimit = as(member(kdf, "opslimit"));
  m.memlimit = as(member(kdf, "memlimit"));
  return m;
}

// The preset whose figures the vault's key derivation uses, "custom", or nothing when the figures
// are not numbers.
std::optional<std::string> presetOf(const ShownMembers& m) {
  if (!m.opslimit || !m.memlimit || !m.opslimit->is_number() || !m.memlimit->is_number())
    return std::nullopt;
  for (const auto& p : LOCK_PRESETS)
    if (m.opslimit->get<double>() == p.opslimit && m.memlimit->get<double>() == p.memlimit)
      return std::string(p.key);
  return "custom";
}

const Json* valueOf(const std::optional<Json>& shown) {
  return shown ? &*shown : nullptr;
}

std::string mebibytes(const std::optional<Json>& memlimit) {
  if (!memlimit || !memlimit->is_number()) return terminalSafe(renderValue(valueOf(memlimit)));
  return formatNumber(memlimit->get<double>() / 1048576.0) + " MiB";
}

// A value of the vault for inspect's text: as the window would render it, terminal-safe.
std::string shownValue(const std::optional<Json>& value) {
  return terminalSafe(renderValue(valueOf(value)));
}

// The description of a vault, or of an input that is none: every member present, null where the
// input cannot tell, and `error` holding what standard error says when it fails.
Json describeAsJson(const ShownMembers& m, const std::optional<std::string>& envelopeId,
                    const std::optional<VaultOutline>& outline,
                    const std::optional<std::string>& failure) {
  const auto json = [](const std::optional<Json>& v) { return v.value_or(Json(nullptr)); };
  const std::optional<std::string> preset = presetOf(m);
  Json description = Json::object();
  description["layout"] = m.layout ? Json(*m.layout) : Json(nullptr);
  description["schema"] = json(m.schema);
  description["version"] = json(m.version);
  description["created_at"] = json(m.createdAt);
  description["mode"] = json(m.mode);
  description["preset"] = preset ? Json(*preset) : Json(nullptr);
  Json kdfFigures = Json::object();
  kdfFigures["algorithm"] = json(m.kdfAlgorithm);
  kdfFigures["opslimit"] = json(m.opslimit);
  kdfFigures["memlimit"] = json(m.memlimit);
  description["kdf"] = std::move(kdfFigures);
  description["message_bytes"] = outline ? Json(outline->messageBytes) : Json(nullptr);
  description["envelope_id"] = envelopeId ? Json(*envelopeId) : Json(nullptr);
  description["passes_checks"] = outline.has_value();
  description["error"] = failure ? Json(*failure) : Json(nullptr);
  return description;
}

}  // namespace

int inspectCommand(const Args& args) {
  std::optional<VaultInput> input;
  try {
    input = readVault(args.input);
  } catch (const Failure& e) {
    // With --json a script reads one object whatever the input was.
    if (args.json)
      writeAll(
          terminalSafeJson(prettyJSON(describeAsJson({}, std::nullopt, std::nullopt, e.message))) +
          "\n");
    throw;
  }
  const Json& vault = input->vault;
  // The checks opening makes before the phrase, in its order.
  std::optional<VaultDocument> doc;
  std::optional<VaultOutline> outline;
  std::string engineWords;
  try {
    doc = readVaultDocument(&vault);
    outline = checkVaultWithoutPhrase(*doc);
  } catch (const VaultError& e) {
    engineWords = e.message();
  }
  const std::optional<std::string> failure =
      outline ? std::nullopt : std::optional<std::string>(input->name + ": " + engineWords);
  const ShownMembers m = doc ? shownMembers(*doc) : shownMembers(&vault);
  // The ID is of the document as it stands, members the record leaves out included.
  const std::string envelopeId = computeEnvelopeId(vault);

  std::string out;
  if (args.json) {
    out = terminalSafeJson(prettyJSON(describeAsJson(m, envelopeId, outline, failure))) + "\n";
  } else {
    const std::optional<std::string> preset = presetOf(m);
    std::string presetText = preset.value_or("unknown");
    if (preset == "custom")
      presetText +=
          " (opslimit " + shownValue(m.opslimit) + ", memlimit " + mebibytes(m.memlimit) + ")";
    out += "layout:        " + m.layout.value_or("unknown") + "\n";
    out += "schema:        " + shownValue(m.schema) + "\n";
    out += "version:       " + shownValue(m.version) + "\n";
    out += "created_at:    " + shownValue(m.createdAt) + "\n";
    out += "mode:          " + shownValue(m.mode) + "\n";
    out += "preset:        " + presetText + "\n";
    out += "kdf:           " + shownValue(m.kdfAlgorithm) + ", opslimit " + shownValue(m.opslimit) +
           ", memlimit " + shownValue(m.memlimit) + " (" + mebibytes(m.memlimit) + ")\n";
    out += "message_bytes: " +
           (outline ? std::to_string(outline->messageBytes) : std::string("unknown")) + "\n";
    out += "envelope_id:   " + envelopeId + "\n";
    out += "checks:        " +
           (outline ? std::string("pass (every check short of the phrase)")
                    : "fail: " + terminalSafe(engineWords)) +
           "\n";
  }
  writeAll(out);
  if (failure) throw Failure{*failure};
  return 0;
}

}  // namespace orvel::tool
