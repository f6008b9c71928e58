// The gate in front of the platform's dialogs. The dialog's answer, or the loss of its channel,
// reopens the gate before the waiting command hears of it.
#include "single_dialog.h"

#include <memory>

namespace orvel::host {

template <typename Show>
void SingleDialog::showOne(DialogChannel channel, Show show) {
  if (open_.exchange(true)) {
    channel.send({DialogResult::Kind::Cancelled, {}});
    return;
  }
  auto waiting = std::make_shared<DialogChannel>(std::move(channel));
  show(DialogChannel([this, waiting](const DialogResult& result) {
    open_ = false;
    waiting->send(result);
  }));
}

void SingleDialog::showSave(const DialogOptions& options, DialogChannel channel) {
  showOne(std::move(channel),
          [&](DialogChannel gated) { inner_.showSave(options, std::move(gated)); });
}

void SingleDialog::showOpen(const DialogOptions& options, DialogChannel channel) {
  showOne(std::move(channel),
          [&](DialogChannel gated) { inner_.showOpen(options, std::move(gated)); });
}

}  // namespace orvel::host
