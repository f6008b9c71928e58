// The task dialog behind Win32Questions.
#include "platform/win32_questions.h"

#include <commctrl.h>

#include <memory>
#include <string>

#include "platform/win32_text.h"

namespace orvel::host {

// The request is on the heap from ask until runPosted takes it back. It holds a copy of the
// question, because the caller's question may be gone by the time the window thread handles the
// message.
struct Win32Questions::Request {
  Question question;
  std::function<void(bool)> answer;
};

void Win32Questions::ask(const Question& question, std::function<void(bool accepted)> answer) {
  auto* request = new Request{question, std::move(answer)};
  // The pointer travels in the message's LPARAM, and ownership goes with it once the post
  // succeeds.
  if (!PostMessageW(owner_, QUESTION_MESSAGE, 0, reinterpret_cast<LPARAM>(request))) {
    // When posting fails, the request is reclaimed here and answered false at once, so the caller
    // still hears an answer.
    const std::unique_ptr<Request> unsent(request);
    unsent->answer(false);
  }
}

void Win32Questions::runPosted(LPARAM posted) {
  // Ownership is taken back from the message, and the request is freed on return. Each posted
  // request must reach runPosted exactly once.
  const std::unique_ptr<Request> request(reinterpret_cast<Request*>(posted));
  const Question& q = request->question;
  // Text that is not valid UTF-8 shows as empty, and unusable labels fall back to OK and Cancel.
  const std::wstring text = toUtf16(q.text).value_or(L""), detail = toUtf16(q.detail).value_or(L"");
  const std::wstring accept = toUtf16(q.accept).value_or(L"OK");
  const std::wstring cancel = toUtf16(q.cancel).value_or(L"Cancel");
  const TASKDIALOG_BUTTON buttons[] = {{IDOK, accept.c_str()}, {IDCANCEL, cancel.c_str()}};
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  config.hwndParent = owner_;
  config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW;
  config.pszWindowTitle = L"Orvel";
  config.pszMainIcon = TD_WARNING_ICON;
  config.pszMainInstruction = text.c_str();
  config.pszContent = detail.c_str();
  config.cButtons = 2;
  config.pButtons = buttons;
  // Cancel is the default, so a stray Enter keeps things as they are.
  config.nDefaultButton = IDCANCEL;
  int pressed = IDCANCEL;
  // A dialog that cannot be shown counts as a cancel, and so does closing it. Only the accept
  // button gives true.
  if (FAILED(TaskDialogIndirect(&config, &pressed, nullptr, nullptr))) pressed = IDCANCEL;
  request->answer(pressed == IDOK);
}

}  // namespace orvel::host
