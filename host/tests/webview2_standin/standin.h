// The stand-in WebView2 runtime's plumbing: the log, work posted to the calling thread's message
// loop, COM reference counting, and event handler lists.
#pragma once

#include <windows.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "webview2_stubs.h"

namespace standin {

// One line per event, to the file ORVEL_STANDIN_LOG names (nothing when it is unset).
void log(const std::string& line);

// Runs `work` later from the message loop of the thread that made the runtime, never inside the
// call that posts it, as the runtime delivers completions and events.
void post(std::function<void()> work);

// True when newer interfaces are to be refused, as an old runtime would
// (ORVEL_STANDIN_RUNTIME=old).
bool oldRuntime();

std::string narrow(const wchar_t* text);
std::wstring wide(const std::string& text);
LPWSTR taskString(const std::string& text);  // CoTaskMemAlloc'd, as the caller frees it

// IUnknown for one interface chain: QueryInterface answers IUnknown and every IID `accepts`
// allows, all at the same address (single inheritance).
template <typename Stub>
class Com : public Stub {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || accepts(riid)) {
      *out = static_cast<Stub*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual ~Com() = default;
  virtual bool accepts(REFIID riid) const = 0;

 private:
  ULONG references_ = 1;
};

// A reference that releases what it holds.
template <typename T>
class Ref {
 public:
  Ref() = default;
  explicit Ref(T* adopted) : p_(adopted) {}
  Ref(const Ref& other) : p_(other.p_) {
    if (p_) p_->AddRef();
  }
  Ref& operator=(const Ref& other) {
    if (other.p_) other.p_->AddRef();
    if (p_) p_->Release();
    p_ = other.p_;
    return *this;
  }
  ~Ref() {
    if (p_) p_->Release();
  }
  T* operator->() const { return p_; }
  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  void reset() { *this = Ref(); }

 private:
  T* p_ = nullptr;
};

template <typename T>
Ref<T> share(T* p) {
  if (p) p->AddRef();
  return Ref<T>(p);
}

// The handlers of one event, raised in the order they were added.
template <typename Handler>
class Event {
 public:
  HRESULT add(Handler* handler, EventRegistrationToken* token) {
    if (!handler || !token) return E_POINTER;
    token->value = ++last_;
    handlers_[token->value] = share(handler);
    return S_OK;
  }
  HRESULT remove(EventRegistrationToken token) {
    handlers_.erase(token.value);
    return S_OK;
  }
  template <typename... Args>
  void raise(Args... args) {
    std::vector<Ref<Handler>> now;
    for (const auto& entry : handlers_) now.push_back(entry.second);
    for (const auto& handler : now) handler->Invoke(args...);
  }
  bool empty() const { return handlers_.empty(); }
  void clear() { handlers_.clear(); }

 private:
  std::map<INT64, Ref<Handler>> handlers_;
  INT64 last_ = 0;
};

}  // namespace standin
