#pragma once
// Waiting for one of WebView2's asynchronous creations with the message loop running.
#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "windows/com.hpp"
#include "windows/handler.hpp"
#include "windows/wide.hpp"

namespace ombrix::win {

template <typename Created>
struct Creation {
  ComPtr<Created> created;  // set when it was created
  std::optional<int> quit;  // set when the loop was asked to quit first (the status it was given)
  std::string error;        // set when it failed
};

// Starts a creation with `start(handler)` and runs the message loop until the handler has been
// called or the loop is asked to quit (the window was closed meanwhile). The handler keeps what it
// writes to alive itself, so a completion that comes after an early return touches nothing gone.
template <typename Handler, typename Created, typename Start>
Creation<Created> create_and_wait(REFIID handler_iid, std::string_view what, Start&& start) {
  struct State {
    bool done = false;
    HRESULT outcome = E_FAIL;
    ComPtr<Created> created;
  };
  const auto state = std::make_shared<State>();
  const auto completed = make_handler<Handler>(handler_iid, [state](HRESULT result, Created* created) {
    state->outcome = result;
    if (SUCCEEDED(result)) state->created = ComPtr<Created>::share(created);
    state->done = true;
    return S_OK;
  });
  Creation<Created> out;
  const HRESULT started = start(completed.get());
  if (FAILED(started)) {
    out.error = describe_hresult(what, started);
    return out;
  }
  MSG msg;
  while (!state->done) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == -1) {
      out.error = describe_error(what, GetLastError());
      return out;
    }
    if (got == 0) {
      out.quit = static_cast<int>(msg.wParam);
      return out;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  if (FAILED(state->outcome) || !state->created) {
    out.error = describe_hresult(what, FAILED(state->outcome) ? state->outcome : E_FAIL);
    return out;
  }
  out.created = std::move(state->created);
  return out;
}

}  // namespace ombrix::win
