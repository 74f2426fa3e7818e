/*
 * Connects the handlers to one WebView2 view. attach detaches any earlier view, then adds the page
 * and relay scripts. With a bundle, it also adds the private-host request filter, and it
 * subscribes each handler while recording how to unsubscribe. Private-host requests are answered
 * from the bundle on a background thread. The pending request is kept in a map by number in
 * Pending, which background jobs reach only through a weak pointer and a job posted to the window.
 * Page messages go to the command handler, and replies return through PostWebMessageAsString.
 * Navigation, new windows, permissions, downloads and process failures are decided by the rule
 * functions and carried out here.
 */
#include "windows/view_events.hpp"

#include <shlwapi.h>

#include <cstdint>
#include <map>
#include <optional>

#include "lib/bridge.hpp"
#include "lib/navigation.hpp"
#include "windows/handler.hpp"
#include "windows/page_channel.hpp"
#include "windows/view_rules.hpp"
#include "windows/wide.hpp"

namespace ombrix::win {
namespace {

// Converts a string that WebView2 allocated and frees it. Null gives an empty string.
std::string take_string(LPWSTR raw) {
  if (!raw) return {};
  std::string text = narrow(raw);
  CoTaskMemFree(raw);
  return text;
}

// SHCreateMemStream copies the bytes, so the vector may change or go away afterwards.
ComPtr<IStream> memory_stream(const std::vector<std::uint8_t>& body) {
  return ComPtr<IStream>::adopt(SHCreateMemStream(body.data(), static_cast<UINT>(body.size())));
}

}  // namespace

// Requests whose answer is being prepared on a background thread, by number. Only the window's
// thread touches it; a background job holds it weakly and reaches it through a posted job.
struct ViewEvents::Pending {
  // Keeps the event arguments and their deferral alive until the answer is handed over.
  struct Request {
    ComPtr<ICoreWebView2WebResourceRequestedEventArgs> args;
    ComPtr<ICoreWebView2Deferral> deferral;
  };
  ComPtr<ICoreWebView2Environment> environment;
  std::map<std::uint64_t, Request> requests;
  // Numbers are never reused, so an answer for a dropped request cannot match a newer one.
  std::uint64_t next = 0;

  // Hands the answer to WebView2 (window's thread).
  void respond(ICoreWebView2WebResourceRequestedEventArgs* args, const ResourceAnswer& answer, IStream* body) const {
    // If the headers cannot be widened, the response has no headers.
    const std::wstring headers = widen(answer.headers).value_or(L"");
    const std::wstring reason(answer.reason);
    ComPtr<ICoreWebView2WebResourceResponse> response;
    // If the response cannot be created, nothing is set on the arguments.
    if (SUCCEEDED(environment->CreateWebResourceResponse(body, answer.status, reason.c_str(), headers.c_str(),
                                                         response.put()))) {
      args->put_Response(response.get());
    }
  }
};

ViewEvents::ViewEvents(const AppConfig& config, CommandHandler& commands, std::filesystem::path downloads,
                       ViewServices services)
    : config_(config),
      commands_(commands),
      downloads_(std::move(downloads)),
      services_(std::move(services)),
      pending_(std::make_shared<Pending>()) {}

// Unsubscribes first, so no handler that captured this can run after destruction.
ViewEvents::~ViewEvents() { detach(); }

// Clearing requests releases their arguments and deferrals without completing them. Answers posted
// later then find no entry and do nothing.
void ViewEvents::detach() {
  for (auto& unsubscribe : unsubscribe_) unsubscribe();
  unsubscribe_.clear();
  pending_->requests.clear();
  view_ = {};
}

// Subscribes `handle` to one of the view's events through add/remove (a member pair of View) and
// remembers how to unsubscribe.
#define OMBRIX_SUBSCRIBE(view, Event, Handler, handle)                                                  \
  do {                                                                                                 \
    EventRegistrationToken token{};                                                                    \
    if (SUCCEEDED((view)->add_##Event(make_handler<Handler>(IID_##Handler, (handle)).get(), &token))) { \
      unsubscribe_.push_back([view, token] { (view)->remove_##Event(token); });                        \
    }                                                                                                  \
  } while (false)

void ViewEvents::attach(ComPtr<ICoreWebView2Environment> environment, ComPtr<ICoreWebView2> view) {
  // Detaching first keeps a second attach from subscribing every handler twice.
  detach();
  view_ = view;
  pending_->environment = std::move(environment);

  if (config_.bundle) {
    // Every request for the private host, from documents and from workers where the SDK can say so.
    const auto with_kinds = view.query<ICoreWebView2_22>(IID_ICoreWebView2_22);
    for (const auto& filter : private_host_filters(config_.source.origin)) {
      if (with_kinds) {
        with_kinds->AddWebResourceRequestedFilterWithRequestSourceKinds(
            filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL);
      } else {
        view->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
      }
    }
    OMBRIX_SUBSCRIBE(view, WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler,
                     [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
                       return on_resource_requested(args);
                     });
  }
  // A script that cannot be widened is added as empty text.
  const std::wstring page = widen(config_.page_script).value_or(L"");
  view->AddScriptToExecuteOnDocumentCreated(page.c_str(), nullptr);
  const std::wstring relay = widen(relay_script(config_.source.origin)).value_or(L"");
  view->AddScriptToExecuteOnDocumentCreated(relay.c_str(), nullptr);

  OMBRIX_SUBSCRIBE(view, WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler,
                   [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) { return on_message(args); });
  OMBRIX_SUBSCRIBE(view, NavigationStarting, ICoreWebView2NavigationStartingEventHandler,
                   [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) { return on_navigation(args); });
  OMBRIX_SUBSCRIBE(view, NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler,
                   [this](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) { return on_new_window(args); });
  OMBRIX_SUBSCRIBE(view, PermissionRequested, ICoreWebView2PermissionRequestedEventHandler,
                   [this](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) { return on_permission(args); });
  // DownloadStarting exists only from ICoreWebView2_4 on. Without it, no download handler is
  // subscribed.
  if (const auto view4 = view.query<ICoreWebView2_4>(IID_ICoreWebView2_4)) {
    OMBRIX_SUBSCRIBE(view4, DownloadStarting, ICoreWebView2DownloadStartingEventHandler,
                     [this](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) { return on_download(args); });
  }
  OMBRIX_SUBSCRIBE(view, ProcessFailed, ICoreWebView2ProcessFailedEventHandler,
                   [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) { return on_process_failed(args); });
  // The window cannot be closed or retitled from the page: nothing is subscribed for that.
}

#undef OMBRIX_SUBSCRIBE

HRESULT ViewEvents::on_resource_requested(ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComPtr<ICoreWebView2WebResourceRequest> request;
  LPWSTR raw_uri = nullptr;
  // Each check short-circuits, so a failed get_Request never reads the Uri.
  if (FAILED(args->get_Request(request.put())) || !request || FAILED(request->get_Uri(&raw_uri)) || !raw_uri) {
    // It may be for the private host: answer rather than let it through to the network.
    CoTaskMemFree(raw_uri);
    const ResourceAnswer answer = unreadable_request_answer();
    pending_->respond(args, answer, memory_stream(answer.body).get());
    return S_OK;
  }
  std::string uri = take_string(raw_uri);
  if (!is_for_private_host(uri, config_.source.origin)) return S_OK;  // the filter also matches others

  // Decoding the main script takes milliseconds: the answer is made on a background thread and
  // handed over on the window's thread, WebView2 waiting for it under the deferral.
  ComPtr<ICoreWebView2Deferral> deferral;
  // The number is taken even when no deferral follows. An unused number does no harm.
  const std::uint64_t id = pending_->next++;
  if (SUCCEEDED(args->GetDeferral(deferral.put())) && deferral) {
    pending_->requests[id] = {ComPtr<ICoreWebView2WebResourceRequestedEventArgs>::share(args), deferral};
    // The job holds Pending only weakly, so it never keeps the map alive after detach or
    // destruction.
    const std::weak_ptr<Pending> pending = pending_;
    auto post = services_.post_to_window;
    const bool started = services_.run_in_background(
        [bundle = config_.bundle, origin = std::string(config_.source.origin), uri, id, pending, post] {
          ResourceAnswer answer = *answer_resource(*bundle, uri, origin);
          ComPtr<IStream> body = memory_stream(answer.body);
          answer.body = {};  // the stream holds its own copy
          post([pending, id, answer, body] {
            const auto live = pending.lock();
            if (!live) return;  // the view has gone
            const auto it = live->requests.find(id);
            // No entry means detach cleared it after the job started.
            if (it == live->requests.end()) return;
            // Moved out before erase, so the arguments and deferral outlive the map entry.
            const auto held = std::move(it->second);
            live->requests.erase(it);
            live->respond(held.args.get(), answer, body.get());
            // Completed only after the response is set, so WebView2 reads the answer.
            held.deferral->Complete();
          });
        });
    if (started) return S_OK;
    // No background thread took the job, so the entry is removed and the request is answered
    // below.
    pending_->requests.erase(id);
  }
  // No deferral or no background thread: answer here and now.
  const ResourceAnswer answer = *answer_resource(*config_.bundle, uri, config_.source.origin);
  pending_->respond(args, answer, memory_stream(answer.body).get());
  // Also reached when a deferral was taken but the job did not start, so that deferral must still
  // be completed.
  if (deferral) deferral->Complete();
  return S_OK;
}

HRESULT ViewEvents::on_message(ICoreWebView2WebMessageReceivedEventArgs* args) {
  // Only the top frame's messages reach this event; the sender must be the host's own page.
  LPWSTR raw_source = nullptr;
  // If this call fails, the source stays null and becomes empty, which fails the origin check.
  args->get_Source(&raw_source);
  const std::string source = take_string(raw_source);
  LPWSTR raw_message = nullptr;
  if (!is_on_origin(source, config_.source.origin) || FAILED(args->TryGetWebMessageAsString(&raw_message))) {
    CoTaskMemFree(raw_message);
    return S_OK;
  }
  const std::string message = take_string(raw_message);
  // The reply carries the call's id so the page can match it, or null when the message had none.
  const nlohmann::json id = message_id(message);
  // The callback captures this copy of the view, not this object.
  ComPtr<ICoreWebView2> view = view_;
  handle_bridge_message(commands_, message, [view, id](CommandResult result) {
    // If the reply cannot be widened, an empty string is posted.
    const std::wstring reply = widen(reply_text(id, result)).value_or(L"");
    if (view) view->PostWebMessageAsString(reply.c_str());
  });
  return S_OK;
}

void ViewEvents::open_later(const std::string& uri) {
  // The system's handler may pump messages or show a dialog: not from inside a WebView2 event.
  services_.post_to_window([open = services_.open_externally, uri] { open(uri); });
}

HRESULT ViewEvents::on_navigation(ICoreWebView2NavigationStartingEventArgs* args) {
  LPWSTR raw_uri = nullptr;
  args->get_Uri(&raw_uri);
  const std::string uri = take_string(raw_uri);
  BOOL user = FALSE;
  args->get_IsUserInitiated(&user);
  switch (decide_navigation({uri, false, user == TRUE}, config_.source.origin)) {
    case Navigation::allow:
    case Navigation::download:  // WebView2 turns it into a download (on_download)
      break;
    case Navigation::open_externally:
      args->put_Cancel(TRUE);
      open_later(uri);
      break;
    case Navigation::refuse:
      args->put_Cancel(TRUE);
      break;
  }
  return S_OK;
}

HRESULT ViewEvents::on_new_window(ICoreWebView2NewWindowRequestedEventArgs* args) {
  args->put_Handled(TRUE);  // never a second window
  LPWSTR raw_uri = nullptr;
  args->get_Uri(&raw_uri);
  const std::string uri = take_string(raw_uri);
  BOOL user = FALSE;
  args->get_IsUserInitiated(&user);
  // Any decision other than open_externally leaves the request handled with nothing opened.
  if (decide_new_window(uri, user == TRUE, config_.source.origin) == Navigation::open_externally) open_later(uri);
  return S_OK;
}

HRESULT ViewEvents::on_permission(ICoreWebView2PermissionRequestedEventArgs* args) {
  // If reading the kind fails, the unknown kind is what grants_permission judges.
  COREWEBVIEW2_PERMISSION_KIND kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
  args->get_PermissionKind(&kind);
  LPWSTR raw_uri = nullptr;
  args->get_Uri(&raw_uri);
  const std::string uri = take_string(raw_uri);
  args->put_State(grants_permission(kind, uri, config_.source.origin) ? COREWEBVIEW2_PERMISSION_STATE_ALLOW
                                                                      : COREWEBVIEW2_PERMISSION_STATE_DENY);
  return S_OK;
}

HRESULT ViewEvents::on_download(ICoreWebView2DownloadStartingEventArgs* args) {
  LPWSTR raw_path = nullptr;
  args->get_ResultFilePath(&raw_path);
  // With no suggested path, an empty path is passed to download_target.
  const std::filesystem::path suggested = raw_path ? std::filesystem::path(raw_path) : std::filesystem::path();
  CoTaskMemFree(raw_path);
  const std::filesystem::path target = download_target(downloads_, suggested);
  // An empty target from download_target cancels the download.
  if (target.empty()) {
    args->put_Cancel(TRUE);
  } else {
    args->put_ResultFilePath(target.wstring().c_str());
  }
  return S_OK;
}

HRESULT ViewEvents::on_process_failed(ICoreWebView2ProcessFailedEventArgs* args) {
  COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED;
  // If the kind cannot be read, nothing is logged or done.
  if (FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
  // web_process_ keeps its state across failures, so the response can depend on earlier failures
  // and the current time.
  const FailureResponse response = respond_to_failure(kind, web_process_, WebProcessWatch::Clock::now());
  services_.log(response.message);
  switch (response.action) {
    case FailureResponse::Action::ignore:
      break;
    case FailureResponse::Action::reload:
      // Reloads only while a view is attached.
      if (view_) view_->Reload();
      break;
    case FailureResponse::Action::exit:
      // Closing is posted so it happens outside this event, with kFailureStatus as the exit
      // status.
      services_.post_to_window([close = services_.close] { close(kFailureStatus); });
      break;
  }
  return S_OK;
}

}  // namespace ombrix::win
