/*
 * Fakes for WebView2's environment, controller, view and event-argument objects, all
 * reference-counted through Fake and created with make. The host subscribes through View's add_
 * methods; the test then takes a handler out with View::handler, invokes it with an argument fake,
 * and reads what the host wrote back (cancel, handled, state, responses, deferral). Environment
 * hands its Controller, which holds a View, to the creation handler, so the test fills
 * Environment::controller before the host asks for one.
 */
#pragma once
// Small stand-ins for WebView2's objects, on top of the generated stubs (every method E_NOTIMPL):
// each fake implements what the host calls and records it, so the host's event plumbing runs
// under Wine without a WebView2 runtime.
#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "webview2_stubs.hpp"
#include "windows/com.hpp"

namespace wv2 {

using ombrix::win::ComPtr;

// Allocates size+1 wide characters with CoTaskMemAlloc and copies the terminator too, so the
// caller frees the result with CoTaskMemFree, as WebView2 string getters require; "ab" takes 3
// wchar_t, 6 bytes.
inline LPWSTR co_string(const std::wstring& text) {
  auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  std::copy(text.c_str(), text.c_str() + text.size() + 1, out);
  return out;
}

// IUnknown for a stub: reference counting the test can read, and QueryInterface for the stub's
// interface chain.
template <typename Stub>
class Fake : public Stub {
 public:
  // IUnknown always answers; any other IID answers only when the stub's chain lists it and
  // answers() does not veto it. The pointer handed out carries a new reference the caller must
  // release.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || (Stub::stub_implements(iid) && answers(iid))) {
      *out = static_cast<Stub*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // The count starts at 1, so an object fresh from new already holds the one reference that make
  // gives to its ComPtr.
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs;
    // Deleting through this works for every fake because the destructor is virtual.
    if (left == 0) delete this;
    return left;
  }
  // Hook for a subclass to hide an interface its stub implements; View overrides it.
  virtual bool answers(REFIID) const { return true; }
  virtual ~Fake() = default;
  // Public so a test can check that the host released everything it took.
  ULONG refs = 1;
};

template <typename T, typename... Args>
ComPtr<T> make(Args&&... args) {
  // Nothing is added to the count here, which stays at 1, owned by the returned ComPtr; compare
  // get_Request, which adds one before its local pointer lets go.
  return ComPtr<T>::adopt(new T(std::forward<Args>(args)...));
}

class Deferral final : public Fake<stubs::StubICoreWebView2Deferral> {
 public:
  HRESULT STDMETHODCALLTYPE Complete() override {
    // Counts calls, so a test can tell whether the deferral was completed once, never, or twice.
    ++completed;
    return S_OK;
  }
  int completed = 0;
};

class Request final : public Fake<stubs::StubICoreWebView2WebResourceRequest> {
 public:
  explicit Request(std::wstring the_uri) : uri(std::move(the_uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override {
    *out = co_string(uri);
    return S_OK;
  }
  std::wstring uri;
};

class Response final : public Fake<stubs::StubICoreWebView2WebResourceResponse> {
 public:
  int status = 0;
  std::wstring reason;
  std::wstring headers;
  std::string body;  // read from the content stream when the response was made
};

class ResourceArgs final : public Fake<stubs::StubICoreWebView2WebResourceRequestedEventArgs> {
 public:
  explicit ResourceArgs(std::wstring the_uri) : uri(std::move(the_uri)) {}
  // Each call builds a new Request: make leaves it at 1, AddRef raises it to 2, and the local
  // ComPtr drops back to 1 on return, the caller's reference. With unreadable set, out is left
  // untouched.
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** out) override {
    if (unreadable) return E_FAIL;
    auto request = make<Request>(uri);
    request->AddRef();  // the caller's reference
    *out = request.get();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* value) override {
    // The value is cast without a check, so it must be a Response from
    // Environment::CreateWebResourceResponse. Sharing keeps it alive after the host releases it,
    // and each call appends one entry.
    responses.push_back(ComPtr<Response>::share(static_cast<Response*>(value)));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override {
    // Lets a test drive the host's path for an argument object that cannot defer.
    if (!deferrable) return E_NOTIMPL;
    // A second call replaces the earlier deferral, so only the latest one is kept for the test.
    deferral = make<Deferral>();
    *out = deferral.get();
    deferral->AddRef();
    return S_OK;
  }
  std::wstring uri;
  bool unreadable = false;
  bool deferrable = true;
  std::vector<ComPtr<Response>> responses;
  ComPtr<Deferral> deferral;
};

// Arguments that carry an address and whether a user's gesture started them.
template <typename Stub>
class UserUriArgs : public Fake<Stub> {
 public:
  UserUriArgs(std::wstring the_uri, bool the_user) : uri(std::move(the_uri)), user(the_user) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override {
    *out = co_string(uri);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* out) override {
    *out = user;
    return S_OK;
  }
  std::wstring uri;
  bool user;
};

class NavigationArgs final : public UserUriArgs<stubs::StubICoreWebView2NavigationStartingEventArgs> {
 public:
  using UserUriArgs::UserUriArgs;
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
    // Only the last value written is kept.
    cancel = value;
    return S_OK;
  }
  BOOL cancel = FALSE;
};

class NewWindowArgs final : public UserUriArgs<stubs::StubICoreWebView2NewWindowRequestedEventArgs> {
 public:
  using UserUriArgs::UserUriArgs;
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    handled = value;
    return S_OK;
  }
  BOOL handled = FALSE;
};

class PermissionArgs final : public Fake<stubs::StubICoreWebView2PermissionRequestedEventArgs> {
 public:
  PermissionArgs(COREWEBVIEW2_PERMISSION_KIND the_kind, std::wstring the_uri) : kind(the_kind), uri(std::move(the_uri)) {}
  HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* out) override {
    *out = kind;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override {
    *out = co_string(uri);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE value) override {
    state = value;
    return S_OK;
  }
  COREWEBVIEW2_PERMISSION_KIND kind;
  std::wstring uri;
  // Starts at DEFAULT so a test can tell whether the host set a state at all.
  COREWEBVIEW2_PERMISSION_STATE state = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
};

class DownloadArgs final : public Fake<stubs::StubICoreWebView2DownloadStartingEventArgs> {
 public:
  explicit DownloadArgs(std::wstring the_path) : path(std::move(the_path)) {}
  HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* out) override {
    *out = co_string(path);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR value) override {
    // Replaces the path, so a later get_ResultFilePath returns the host's choice.
    path = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
    cancel = value;
    return S_OK;
  }
  std::wstring path;
  BOOL cancel = FALSE;
};

class ProcessFailedArgs final : public Fake<stubs::StubICoreWebView2ProcessFailedEventArgs> {
 public:
  explicit ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND the_kind) : kind(the_kind) {}
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* out) override {
    *out = kind;
    return S_OK;
  }
  COREWEBVIEW2_PROCESS_FAILED_KIND kind;
};

class MessageArgs final : public Fake<stubs::StubICoreWebView2WebMessageReceivedEventArgs> {
 public:
  MessageArgs(std::wstring the_source, std::wstring the_message) : source(std::move(the_source)), message(std::move(the_message)) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override {
    *out = co_string(source);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* out) override {
    *out = co_string(message);
    return S_OK;
  }
  std::wstring source;
  std::wstring message;
};

// The web view: records subscriptions (each with a token of its own), filters, scripts, posted
// messages, navigations and reloads. `version` below 22 hides the filter with source kinds.
class View final : public Fake<stubs::StubICoreWebView2_22> {
 public:
  // With version 21, QueryInterface for ICoreWebView2_22 returns E_NOINTERFACE, while IUnknown and
  // the stub's other interfaces still answer.
  bool answers(REFIID iid) const override { return version >= 22 || !IsEqualIID(iid, IID_ICoreWebView2_22); }

  // The handler subscribed to `event`, as its own interface.
  template <typename Handler>
  ComPtr<Handler> handler(const std::string& event, REFIID iid) const {
    const auto it = handlers.find(event);
    // An event nobody subscribed to, or one already removed, yields an empty pointer.
    if (it == handlers.end()) return {};
    return it->second.template query<Handler>(iid);
  }

// One handler per event name: a second add replaces the first. remove_ logs the token and erases
// the event's handler whatever token value it is given.
#define FAKE_EVENT(Event, Handler)                                                    \
  HRESULT STDMETHODCALLTYPE add_##Event(Handler* h, EventRegistrationToken* token) override { \
    return subscribe(#Event, h, token);                                               \
  }                                                                                   \
  HRESULT STDMETHODCALLTYPE remove_##Event(EventRegistrationToken token) override {   \
    removed.push_back(token.value);                                                   \
    handlers.erase(#Event);                                                           \
    return S_OK;                                                                      \
  }
  FAKE_EVENT(WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler)
  FAKE_EVENT(WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler)
  FAKE_EVENT(NavigationStarting, ICoreWebView2NavigationStartingEventHandler)
  FAKE_EVENT(NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler)
  FAKE_EVENT(PermissionRequested, ICoreWebView2PermissionRequestedEventHandler)
  FAKE_EVENT(DownloadStarting, ICoreWebView2DownloadStartingEventHandler)
  FAKE_EVENT(ProcessFailed, ICoreWebView2ProcessFailedEventHandler)
#undef FAKE_EVENT

  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override {
    // The resource context is ignored; only the URI pattern is recorded.
    document_filters.push_back(uri);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilterWithRequestSourceKinds(
      LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) override {
    filters_with_kinds.emplace_back(uri, kinds);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler*) override {
    // The completion handler is dropped without being called.
    scripts.push_back(script);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR message) override {
    posted.push_back(message);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    navigated.push_back(uri);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reload() override {
    ++reloads;
    return S_OK;
  }

  int version = 22;
  std::map<std::string, ComPtr<IUnknown>> handlers;
  std::vector<std::int64_t> added;    // tokens handed out
  std::vector<std::int64_t> removed;  // tokens given back
  std::vector<std::wstring> document_filters;
  std::vector<std::pair<std::wstring, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS>> filters_with_kinds;
  std::vector<std::wstring> scripts, posted, navigated;
  int reloads = 0;

 private:
  HRESULT subscribe(const std::string& event, IUnknown* h, EventRegistrationToken* token) {
    // Sharing keeps the handler alive while the test may still invoke it.
    handlers[event] = ComPtr<IUnknown>::share(h);
    // Tokens run 100, 101, ... by the number of adds so far, so the third add gets 102. Since
    // added only grows, a token is never handed out twice, even after removals.
    token->value = 100 + static_cast<std::int64_t>(added.size());
    added.push_back(token->value);
    return S_OK;
  }
};

class Controller final : public Fake<stubs::StubICoreWebView2Controller> {
 public:
  explicit Controller(ComPtr<View> the_view) : view(std::move(the_view)) {}
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override {
    *out = view.get();
    view->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT value) override {
    bounds = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL value) override {
    visible = value;
    return S_OK;
  }
  // Accepted and ignored; nothing is recorded.
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
    ++position_changes;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    ++closed;
    return S_OK;
  }
  ComPtr<View> view;
  RECT bounds{};
  // Starts visible, so a test sees FALSE only if the host hid it.
  BOOL visible = TRUE;
  int position_changes = 0;
  int closed = 0;
};

// The environment: makes responses (reading their content stream at once) and controllers.
class Environment final : public Fake<stubs::StubICoreWebView2Environment> {
 public:
  enum class Controllers {
    at_once,             // the controller is handed over inside the call
    after_window_closed  // the window is closed meanwhile; the handler is kept for later
  };

  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                                      ICoreWebView2WebResourceResponse** out) override {
    auto response = make<Response>();
    response->status = status;
    // A null reason or null headers are stored as empty strings.
    response->reason = reason ? reason : L"";
    response->headers = headers ? headers : L"";
    // The stream is drained in 4096-byte reads until Read fails or returns 0 bytes. A 10000-byte
    // stream reads 4096, 4096 and 1808, then 0. A null stream gives an empty body.
    char chunk[4096];
    ULONG got = 0;
    while (content && SUCCEEDED(content->Read(chunk, sizeof chunk, &got)) && got > 0) response->body.append(chunk, got);
    *out = response.get();
    response->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    // Recorded so a test can check which window the host passed.
    parent_window = parent;
    // The handler runs inside this call, and its HRESULT is returned as this call's own.
    if (controllers == Controllers::at_once) return handler->Invoke(S_OK, controller.get());
    // Keeps its own reference so the test can invoke the handler later, after the window is gone.
    kept = ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::share(handler);
    // Posting only queues the close, so the window closes when the test pumps messages, before the
    // kept handler is called.
    PostMessageW(parent, WM_CLOSE, 0, 0);
    return S_OK;
  }

  Controllers controllers = Controllers::at_once;
  ComPtr<Controller> controller;
  HWND parent_window = nullptr;
  ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> kept;
};

}  // namespace wv2
