/*
 * Runs the host's start-up on Linux: the configuration job runs on a POSIX thread with a stack
 * size the caller picks, then GTK starts and a LinuxApp is built that owns a GLib main loop and
 * the one WebWindow. The loop ends when the window is destroyed, or when the window gives up,
 * which also sets a failure status. SIGINT and SIGTERM only ask the window to close, so every way
 * out goes through the same teardown in run().
 */
#include "linux/platform.hpp"

#include <glib-unix.h>
#include <pthread.h>

#include <csignal>
#include <memory>

namespace ombrix::gtk {
namespace {

class LinuxApp final : public HostApp {
 public:
  LinuxApp(const AppConfig& config, CommandHandler& commands, WindowOptions options)
      : loop_(g_main_loop_new(nullptr, FALSE), &g_main_loop_unref) {
    // Taken before the window exists: a signal during start-up is handled once the loop runs.
    for (const int signal : {SIGINT, SIGTERM}) {
      signals_.push_back(g_unix_signal_add(signal, &LinuxApp::on_signal, this));
    }
    options.on_closed = [loop = loop_.get()] { g_main_loop_quit(loop); };
    options.on_gave_up = [this] {
      status_ = kFailureStatus;
      g_main_loop_quit(loop_.get());
    };
    window_ = std::make_unique<WebWindow>(config, commands, std::move(options));
  }
  // Removes the signal sources so that a later signal cannot reach this freed object through the
  // pointer given to g_unix_signal_add.
  ~LinuxApp() override {
    for (const guint id : signals_) g_source_remove(id);
  }
  LinuxApp(const LinuxApp&) = delete;
  LinuxApp& operator=(const LinuxApp&) = delete;

  int run() override {
    g_main_loop_run(loop_.get());
    window_.reset();  // releases the view, the session and the command handler's callers
    return status_;
  }

 private:
  static gboolean on_signal(gpointer self) {
    static_cast<LinuxApp*>(self)->window_->close();
    return G_SOURCE_CONTINUE;
  }

  std::unique_ptr<GMainLoop, decltype(&g_main_loop_unref)> loop_;
  std::unique_ptr<WebWindow> window_;
  std::vector<guint> signals_;
  int status_ = 0;
};

}  // namespace

// Blocks until the job has finished, and the join is what lets the job be passed by address.
// Returns false without running the job if the attributes, the stack size or the thread cannot be
// set up.
bool LinuxPlatform::run_on_worker(std::size_t stack_bytes, const std::function<void()>& job) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  const bool sized = pthread_attr_setstacksize(&attr, stack_bytes) == 0;
  pthread_t thread;
  const auto entry = [](void* fn) -> void* {
    (*static_cast<const std::function<void()>*>(fn))();
    return nullptr;
  };
  const bool started =
      sized && pthread_create(&thread, &attr, entry, const_cast<std::function<void()>*>(&job)) == 0;
  pthread_attr_destroy(&attr);
  if (!started) return false;
  pthread_join(thread, nullptr);
  return true;
}

BuildResult LinuxPlatform::build_app(const AppConfig& config, CommandHandler& commands) {
  if (!gtk_init_check()) {
    return {nullptr, "cannot open a display (neither DISPLAY nor WAYLAND_DISPLAY reaches one)"};
  }
  return {std::make_unique<LinuxApp>(config, commands, options_()), {}};
}

}  // namespace ombrix::gtk
