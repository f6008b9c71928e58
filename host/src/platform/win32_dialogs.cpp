// The Common Item Dialogs: title, proposed name, filters and start folder from DialogOptions;
// only file-system paths are accepted.
#include "platform/win32_dialogs.h"

#include <shobjidl.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/win32_text.h"

namespace orvel::host {
namespace {

// Releases a COM interface when it goes.
template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ~ComPtr() {
    if (p_) p_->Release();
  }
  // Hands out the address of the held pointer for a creating call to fill; a pointer already held
  // would be overwritten without Release, so each ComPtr here is filled once, while still empty.
  T** put() { return &p_; }
  T* operator->() const { return p_; }
  T* get() const { return p_; }

 private:
  T* p_ = nullptr;
};

DialogResult lost(HRESULT hr) {
  return {DialogResult::Kind::Lost, systemMessage(static_cast<unsigned long>(hr))};
}

// Builds the dialog from the options, shows it modally to owner, and turns the outcome into one
// DialogResult: Cancelled, Lost for any COM failure, NotLocal when the choice has no UTF-8
// file-system path, or Chosen with that path.
DialogResult showDialog(HWND owner, const DialogOptions& options, bool saving) {
  ComPtr<IFileDialog> dialog;
  HRESULT hr = CoCreateInstance(saving ? CLSID_FileSaveDialog : CLSID_FileOpenDialog, nullptr,
                                CLSCTX_INPROC_SERVER, IID_IFileDialog,
                                reinterpret_cast<void**>(dialog.put()));
  if (FAILED(hr)) return lost(hr);

  dialog->SetTitle(toUtf16(options.title).value_or(L"").c_str());
  std::vector<std::wstring> names, patterns;
  for (const FileFilter& filter : options.filters) {
    std::wstring pattern;
    for (const std::string& extension : filter.extensions) {
      if (!pattern.empty()) pattern += L';';
      // Extensions are joined with ';': {"json", "txt"} gives "*.json;*.txt"; one that is not
      // valid UTF-8 becomes "*.*".
      pattern += L"*." + toUtf16(extension).value_or(L"*");
    }
    names.push_back(toUtf16(filter.name).value_or(L""));
    patterns.push_back(pattern.empty() ? L"*.*" : pattern);
  }
  // The specs hold pointers into the strings in names and patterns, so both vectors are filled
  // before any spec is made; growing them afterwards could move those strings and leave the
  // pointers dangling.
  std::vector<COMDLG_FILTERSPEC> specs;
  for (std::size_t i = 0; i < names.size(); ++i) specs.push_back({names[i].c_str(), patterns[i].c_str()});
  if (!specs.empty()) {
    dialog->SetFileTypes(static_cast<UINT>(specs.size()), specs.data());
    // The index counts from 1, so the first filter starts selected.
    dialog->SetFileTypeIndex(1);
    if (!options.filters.front().extensions.empty()) {
      // The first filter's first extension is added to a typed name that has none.
      dialog->SetDefaultExtension(toUtf16(options.filters.front().extensions.front()).value_or(L"").c_str());
    }
  }
  if (options.proposedName) {
    if (const auto name = toUtf16(*options.proposedName)) dialog->SetFileName(name->c_str());
  }
  if (options.startFolder) {
    ComPtr<IShellItem> folder;
    if (const auto path = toUtf16(*options.startFolder);
        path && SUCCEEDED(SHCreateItemFromParsingName(path->c_str(), nullptr, IID_IShellItem,
                                                      reinterpret_cast<void**>(folder.put())))) {
      dialog->SetFolder(folder.get());
    }
  }
  FILEOPENDIALOGOPTIONS flags = 0;
  // Reading the current flags first keeps the dialog's defaults; the ones needed here are added on
  // top.
  dialog->GetOptions(&flags);
  flags |= FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST | FOS_NOCHANGEDIR;
  flags |= saving ? FOS_OVERWRITEPROMPT : FOS_FILEMUSTEXIST;
  dialog->SetOptions(flags);

  hr = dialog->Show(owner);
  // Closing the dialog is its own answer, not a failure.
  if (hr == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return {DialogResult::Kind::Cancelled, {}};
  if (FAILED(hr)) return lost(hr);
  ComPtr<IShellItem> item;
  hr = dialog->GetResult(item.put());
  if (FAILED(hr)) return lost(hr);
  wchar_t* path = nullptr;
  if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path)) || !path) {
    return {DialogResult::Kind::NotLocal, "the chosen entry has no path in the file system"};
  }
  const std::optional<std::string> utf8 = toUtf8(path);
  // The shell's string is freed before the UTF-8 check can return.
  CoTaskMemFree(path);
  if (!utf8) return {DialogResult::Kind::NotLocal, "the chosen path is not valid Unicode"};
  return {DialogResult::Kind::Chosen, *utf8};
}

}  // namespace

struct Win32Dialogs::Request {
  DialogOptions options;
  DialogChannel channel;
  bool saving;
};

void Win32Dialogs::showSave(const DialogOptions& options, DialogChannel channel) {
  // The request lives on the heap; its ownership passes through the message to runPosted, or back
  // to post if posting fails.
  post(new Request{options, std::move(channel), true});
}

void Win32Dialogs::showOpen(const DialogOptions& options, DialogChannel channel) {
  post(new Request{options, std::move(channel), false});
}

void Win32Dialogs::post(Request* request) {
  // If the window is gone, the request's channel goes unsent and the command hears it was lost.
  if (!PostMessageW(owner_, DIALOG_MESSAGE, 0, reinterpret_cast<LPARAM>(request))) delete request;
}

void Win32Dialogs::runPosted(LPARAM posted) {
  // Taking ownership here frees the request once the answer has been sent.
  const std::unique_ptr<Request> request(reinterpret_cast<Request*>(posted));
  request->channel.send(showDialog(owner_, request->options, request->saving));
}

}  // namespace orvel::host
