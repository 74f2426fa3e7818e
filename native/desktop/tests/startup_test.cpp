/*
 * Checks the order in which run_host works: the config is made on a worker thread with an 8 MiB
 * stack, the thread is joined, and then the window is built and run. The fake platform and app
 * write each step into one shared log, which the tests compare. Each failure path ends in status
 * 101 with a message on the given error stream. Further tests cover the web-process reload policy
 * and argument parsing.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include "fakes.hpp"
#include "lib/arguments.hpp"
#include "lib/startup.hpp"
#include "lib/web_process.hpp"

using namespace ombrix;

namespace {

struct FakeApp final : HostApp {
  // Holds the platform's log by reference, so its run entry lands after the build entry; the log
  // must outlive it.
  explicit FakeApp(std::vector<std::string>& log) : log_(log) {}
  int run() override {
    log_.push_back("run");
    return 0;
  }
  std::vector<std::string>& log_;
};

struct FakePlatform final : Platform {
  // Records the requested stack size. When thread_starts is false it returns false without running
  // the job; otherwise it runs the job in place and logs joined once the job returns.
  bool run_on_worker(std::size_t stack, const std::function<void()>& job) override {
    log.push_back("worker " + std::to_string(stack));
    if (!thread_starts) return false;
    job();
    log.push_back("joined");
    return true;
  }
  BuildResult build_app(const AppConfig& config, CommandHandler&) override {
    log.push_back("build " + std::string(config.source.start_url));
    // A non-empty build_error returns no app, which stands for a failed window build.
    if (!build_error.empty()) return {nullptr, build_error};
    return {std::make_unique<FakeApp>(log), {}};
  }
  std::vector<std::string> log;
  bool thread_starts = true;
  std::string build_error;
};

struct StartupTest : ::testing::Test {
  fakes::MemoryStore store;
  fakes::RecordingNotifier notifier;
  CommandHandler commands{store, notifier};
  FakePlatform platform;
  std::ostringstream err;
  // Logs config so the tests see that it ran between the worker and joined entries.
  std::function<AppConfig()> config = [this] {
    platform.log.push_back("config");
    return make_config(embedded_bundle());
  };
};

}  // namespace

TEST_F(StartupTest, BuildsConfigOnA8MiBWorkerThenTheWindowThenRuns) {
  EXPECT_EQ(run_host(platform, commands, err, config), 0);
  // 8388608 is 8 × 1024 × 1024 bytes, the 8 MiB named in the error message.
  EXPECT_EQ(platform.log, (std::vector<std::string>{"worker 8388608", "config", "joined",
                                                    "build " + std::string(page_source().start_url), "run"}));
  EXPECT_EQ(err.str(), "");
  const AppConfig built = make_config(embedded_bundle());
  EXPECT_EQ(built.identity.title, "Ombrix");
  EXPECT_EQ(built.identity.app_id, "app.taluse.desktop");
  EXPECT_EQ(built.bundle, &embedded_bundle());
  EXPECT_NE(built.page_script.find("__HOST_BRIDGE__"), std::string_view::npos);
}

TEST_F(StartupTest, FailuresGoToStandardErrorWithStatus101) {
  platform.thread_starts = false;
  EXPECT_EQ(run_host(platform, commands, err, config), 101);
  EXPECT_EQ(err.str(), "unable to create thread with 8MiB stack\n");
  // Only the worker entry is logged, so neither the config nor the build ran.
  EXPECT_EQ(platform.log.size(), 1u);  // nothing was built

  FakePlatform throwing;
  std::ostringstream err2;
  EXPECT_EQ(run_host(throwing, commands, err2, []() -> AppConfig { throw std::runtime_error("bad"); }), 101);
  EXPECT_NE(err2.str().find("bad"), std::string::npos);
  // joined is logged only when the job returns, so the exception is caught inside the job and
  // reported after the join, and no build follows.
  EXPECT_EQ(throwing.log, (std::vector<std::string>{"worker 8388608", "joined"}));

  FakePlatform failing;
  failing.build_error = "no web view runtime";
  std::ostringstream err3;
  EXPECT_EQ(run_host(failing, commands, err3, config), 101);
  EXPECT_EQ(err3.str(), "error while running Ombrix: no web view runtime\n");
}

TEST(WebProcessWatchTest, ReloadsOnceThenGivesUpWhenItDiesAgainAtOnce) {
  WebProcessWatch watch;
  const auto start = WebProcessWatch::Clock::now();
  const auto first = watch.on_ended("crashed", start);
  EXPECT_EQ(first.action, WebProcessWatch::Action::reload);
  EXPECT_EQ(first.message, "Ombrix: the page's web process crashed; reloading the page");
  // Long after the reload, a new death is a new incident.
  const auto later = start + WebProcessWatch::kQuickRepeat + std::chrono::seconds(1);
  EXPECT_EQ(watch.on_ended("crashed", later).action, WebProcessWatch::Action::reload);
  // A death two seconds after that reload counts as dying again at once, so the watch gives up,
  // naming the latest reason.
  const auto again = watch.on_ended("ran out of memory", later + std::chrono::seconds(2));
  EXPECT_EQ(again.action, WebProcessWatch::Action::give_up);
  EXPECT_EQ(again.message, "error while running Ombrix: the page's web process ran out of memory again right "
                           "after a reload");
}

TEST(ArgumentsTest, OnlyTestBuildsAcceptAutomation) {
  using Args = std::vector<std::string_view>;
  // --automation is accepted only when test_build is set, and --verbose is unknown even then. An
  // extra argument after --version keeps version set but adds an error.
  const struct {
    Args args;
    bool test_build;
    bool version, automation, error;
  } table[] = {
      {{}, false, false, false, false},
      {{"--version"}, false, true, false, false},
      {{"--automation"}, false, false, false, true},
      {{"--automation"}, true, false, true, false},
      {{"--verbose"}, true, false, false, true},
      {{"--version", "extra"}, false, true, false, true},
  };
  for (const auto& row : table) {
    const Arguments parsed = parse_arguments(row.args, row.test_build);
    const std::string label = (row.args.empty() ? std::string("(none)") : std::string(row.args[0])) +
                              (row.test_build ? " test build" : " release");
    EXPECT_EQ(parsed.version, row.version) << label;
    EXPECT_EQ(parsed.automation, row.automation) << label;
    EXPECT_EQ(!parsed.error.empty(), row.error) << label;
  }
  EXPECT_EQ(parse_arguments(Args{"--automation"}, false).error,
            "unknown argument: --automation (usage: ombrix [--version])");
  EXPECT_EQ(version_text(), "Ombrix 1.0.0");
}
