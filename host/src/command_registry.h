// The host side of the invoke bridge: parses a request from the page, refuses what is not one of
// the registered commands or lacks its arguments, and dispatches the rest by exact name.
#pragma once

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "close_guard.h"
#include "host_commands.h"

namespace orvel::host {

class CommandRegistry {
 public:
  // A handler gets the request's argument object (an empty object when the page sent none) and
  // answers through the responder, or refuses before doing anything by returning a refusal text.
  using Handler =
      std::function<std::optional<std::string>(const nlohmann::json& args, Responder respond)>;

  void add(std::string name, Handler handler);

  // `request` is the bridge's message: a JSON object {"cmd": name, "args": object or null}, any
  // other member (the bridge's "id") left alone. Every request is answered exactly once,
  // refusals included.
  void dispatchParsed(const nlohmann::json& request, Responder respond) const;
  // The same for the message's text, parsed here.
  void dispatch(std::string_view request, Responder respond) const;

 private:
  std::map<std::string, Handler, std::less<>> handlers_;
};

// Registers save_vault_file, pick_vault_file and copy_to_clipboard with their argument checks.
void registerHostCommands(CommandRegistry& registry, HostServices& services);

// Registers set_unsaved_work ({vault: "none" | "unsaved" | "copied", message: boolean, busy:
// boolean} -> null): the page says, at every change, what of its work exists nowhere else, which
// decides whether closing the window asks first and what the question names.
void registerCloseGuardCommand(CommandRegistry& registry, CloseGuard& guard);

}  // namespace orvel::host
