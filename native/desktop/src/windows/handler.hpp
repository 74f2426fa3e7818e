#pragma once
#include <unknwn.h>

#include <atomic>
#include <functional>
#include <utility>

#include "windows/com.hpp"

// WebView2 reports events and completions to small COM objects with one Invoke method.
// make_handler wraps a lambda as such an object for any of its handler interfaces.
namespace ombrix::win {

template <typename Method>
struct InvokeSignature;
template <typename C, typename... Args>
struct InvokeSignature<HRESULT (STDMETHODCALLTYPE C::*)(Args...)> {
  using Function = std::function<HRESULT(Args...)>;
  template <typename Interface>
  class Handler final : public Interface {
   public:
    Handler(REFIID iid, Function fn) : iid_(iid), fn_(std::move(fn)) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
      if (!out) return E_POINTER;
      if (IsEqualIID(riid, iid_) || IsEqualIID(riid, IID_IUnknown)) {
        *out = static_cast<Interface*>(this);
        AddRef();
        return S_OK;
      }
      *out = nullptr;
      return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
      const ULONG left = --refs_;
      if (left == 0) delete this;  // COM lifetime: the last reference frees the object
      return left;
    }
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return fn_(args...); }

   private:
    IID iid_;
    Function fn_;
    std::atomic<ULONG> refs_{1};
  };
};

// A new handler; WebView2 keeps its own references for as long as it needs it.
template <typename Interface, typename Fn>
ComPtr<Interface> make_handler(REFIID iid, Fn&& fn) {
  using Signature = InvokeSignature<decltype(&Interface::Invoke)>;
  return ComPtr<Interface>::adopt(
      new typename Signature::template Handler<Interface>(iid, typename Signature::Function(std::forward<Fn>(fn))));
}

}  // namespace ombrix::win
