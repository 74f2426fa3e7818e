/*
 * Supplies the Windows start-up services. A job runs on its own Win32 thread with a chosen stack
 * reservation while the caller waits for it, and COM is set up as a single-threaded apartment on
 * the calling thread before the web window is built.
 */
#include "windows/platform.hpp"

#include <objbase.h>
#include <windows.h>

#include "windows/wide.hpp"

namespace ombrix::win {
namespace {

// Thread entry point that calls the std::function passed as the thread parameter.
DWORD WINAPI run_job(void* job) {
  (*static_cast<const std::function<void()>*>(job))();
  return 0;
}

}  // namespace

bool WindowsPlatform::run_on_worker(std::size_t stack_bytes, const std::function<void()>& job) {
  // The job does not outlive this call: the thread is joined before returning.
  const HANDLE thread = CreateThread(nullptr, stack_bytes, &run_job, const_cast<std::function<void()>*>(&job),
                                     STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  // No thread could be created, so the job never ran.
  if (!thread) return false;
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  return true;
}

BuildResult WindowsPlatform::build_app(const AppConfig& config, CommandHandler& commands) {
  const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // S_FALSE, meaning the thread was already in this apartment, counts as success. A thread already
  // in the multithreaded apartment fails here.
  if (FAILED(hr)) return {nullptr, describe_hresult("COM could not be initialised", hr)};
  return build_web_window(config, commands, options_);
}

}  // namespace ombrix::win
