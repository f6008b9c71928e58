// Request parsing and argument checks of the invoke bridge. Refusal texts name the command and
// the argument but never echo an argument's value: values may be vault texts.
#include "command_registry.h"

#include "bridge_message.h"

namespace orvel::host {
namespace {

using nlohmann::json;

// Command names are echoed in refusals; an absurd one is cut short.
std::string shownName(std::string_view name) {
  constexpr std::size_t MAX_SHOWN = 64;
  if (name.size() <= MAX_SHOWN) return std::string(name);
  std::size_t cut = MAX_SHOWN;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  return std::string(name.substr(0, cut)) + "...";
}

// Looks up a text member along `path`; returns the refusal when it is missing or not a text.
std::optional<std::string> requireText(const json& args, std::string_view command,
                                       std::initializer_list<const char*> path, std::string* out) {
  const json* node = &args;
  std::string name;
  for (const char* step : path) {
    // Builds the dotted path for the refusal text, for example "payload.filename".
    name += name.empty() ? step : std::string(".") + step;
    // A step that is not an object counts as the argument being missing.
    if (!node->is_object() || !node->contains(step)) {
      return "command " + std::string(command) + " is missing argument " + name;
    }
    node = &(*node)[step];
  }
  if (!node->is_string()) {
    return "command " + std::string(command) + ": argument " + name + " must be a text";
  }
  *out = node->get<std::string>();
  return std::nullopt;
}

}  // namespace

void CommandRegistry::add(std::string name, Handler handler) {
  handlers_[std::move(name)] = std::move(handler);
}

void CommandRegistry::dispatch(std::string_view request, Responder respond) const {
  const std::optional<json> parsed = parseBridgeJson(request);
  // Text that is not JSON becomes a null value, which dispatchParsed refuses as malformed, so even
  // that message is answered once.
  dispatchParsed(parsed ? *parsed : json(), std::move(respond));
}

void CommandRegistry::dispatchParsed(const json& parsed, Responder respond) const {
  if (!parsed.is_object()) return respond(CommandAnswer::failure("malformed bridge request"));
  const auto cmd = parsed.find("cmd");
  if (cmd == parsed.end() || !cmd->is_string()) {
    return respond(CommandAnswer::failure("the command name must be a text"));
  }
  const std::string& name = cmd->get_ref<const std::string&>();
  // Lookup is by exact name, with no case folding or trimming.
  const auto handler = handlers_.find(name);
  if (handler == handlers_.end()) {
    // The unknown name is shortened by shownName, since it may be as long as the page likes.
    return respond(CommandAnswer::failure("unknown command: " + shownName(name)));
  }
  json args = json::object();
  // Absent or null args become an empty object. An array, text or number is refused.
  if (const auto given = parsed.find("args"); given != parsed.end() && !given->is_null()) {
    if (!given->is_object()) {
      // `name` was found among the registered handlers here, so it is echoed without shortening.
      return respond(CommandAnswer::failure("command " + name + ": arguments must be an object"));
    }
    args = *given;
  }
  // A handler that refuses has not used its copy of the responder.
  if (auto refusal = handler->second(args, respond)) {
    respond(CommandAnswer::failure(*refusal));
  }
}

void registerHostCommands(CommandRegistry& registry, HostServices& services) {
  // Each handler keeps this pointer, so `services` must outlive every call made through the
  // registry.
  HostServices* host = &services;
  registry.add(
      "save_vault_file", [host](const json& args, Responder respond) -> std::optional<std::string> {
        std::string filename, text;
        // Checked before requireText, so a payload of the wrong type is refused as "must be an
        // object" rather than as a missing member.
        if (!args.contains("payload")) {
          return "command save_vault_file is missing argument payload";
        }
        if (!args["payload"].is_object()) {
          return "command save_vault_file: argument payload must be an object";
        }
        if (auto r = requireText(args, "save_vault_file", {"payload", "filename"}, &filename)) {
          return r;
        }
        if (auto r = requireText(args, "save_vault_file", {"payload", "text"}, &text)) {
          return r;
        }
        // saveVaultFile now owns the texts and the responder, and answers the request itself.
        saveVaultFile(*host, std::move(filename), std::move(text), std::move(respond));
        return std::nullopt;
      });
  registry.add("pick_vault_file",
               [host](const json&, Responder respond) -> std::optional<std::string> {
                 // No arguments are read, so whatever the page sent is ignored.
                 pickVaultFile(*host, std::move(respond));
                 return std::nullopt;
               });
  registry.add("copy_to_clipboard",
               [host](const json& args, Responder respond) -> std::optional<std::string> {
                 std::string text;
                 if (auto r = requireText(args, "copy_to_clipboard", {"text"}, &text)) return r;
                 copyToClipboard(*host, text, std::move(respond));
                 return std::nullopt;
               });
}

void registerCloseGuardCommand(CommandRegistry& registry, CloseGuard& guard) {
  registry.add("set_unsaved_work",
               [&guard](const json& args, Responder respond) -> std::optional<std::string> {
                 constexpr std::string_view command = "set_unsaved_work";
                 // All three are checked for presence first, so a missing argument is reported
                 // before a wrongly typed one.
                 for (const char* name : {"vault", "message", "busy"}) {
                   if (!args.contains(name)) {
                     return "command " + std::string(command) + " is missing argument " + name;
                   }
                 }
                 UnsavedWork work;
                 const json& vault = args["vault"];
                 // A value that is not a text compares unequal to every text and falls through to
                 // the refusal.
                 if (vault == "none") {
                   work.vault = UnsavedWork::Vault::None;
                 } else if (vault == "unsaved") {
                   work.vault = UnsavedWork::Vault::Unsaved;
                 } else if (vault == "copied") {
                   work.vault = UnsavedWork::Vault::Copied;
                 } else {
                   return "command set_unsaved_work: argument vault must be none, unsaved or "
                          "copied";
                 }
                 for (const char* name : {"message", "busy"}) {
                   if (!args[name].is_boolean()) {
                     return "command " + std::string(command) + ": argument " + name +
                            " must be true or false";
                   }
                 }
                 work.message = args["message"].get<bool>();
                 work.busy = args["busy"].get<bool>();
                 guard.setUnsavedWork(work);
                 // Answers null only after the guard holds the new work.
                 respond(CommandAnswer::success(nullptr));
                 return std::nullopt;
               });
}

}  // namespace orvel::host
