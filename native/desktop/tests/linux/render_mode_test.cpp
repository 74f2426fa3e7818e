// The renderer choice: the setting's spelling, which EGL devices count as a GPU, the decision
// table, and what the choice leaves in the environment for GTK.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "linux/render_mode.hpp"

using namespace ombrix::gtk;

namespace {

// Extension strings as drivers report them.
constexpr const char* kMesaSoftware = "EGL_MESA_device_software EGL_EXT_device_drm_render_node";
// A GPU device as Mesa reports it: DRM extensions and no software marker.
constexpr const char* kMesaGpu = "EGL_EXT_device_drm EGL_EXT_device_drm_render_node EGL_EXT_device_query_name";
// A proprietary driver lists extra extensions but must still count as hardware.
constexpr const char* kNvidia =
    "EGL_NV_device_cuda EGL_EXT_device_drm EGL_EXT_device_drm_render_node EGL_EXT_device_query_name "
    "EGL_EXT_device_persistent_id";

// Aggregate-initialises GlProbe with one extension string per device. The list is always engaged
// here, even when empty, so devices({}) means "no devices", while a default GlProbe{} means the
// devices are unknown.
GlProbe devices(std::vector<std::string> list, bool forced = false) {
  return {std::move(list), forced};
}

TEST(RenderMode, ParsesTheSetting) {
  // Matching is exact and case-sensitive: the empty string means automatic, but "GPU" or a
  // trailing space is rejected.
  EXPECT_EQ(parse_renderer_setting(""), RendererSetting::automatic);
  EXPECT_EQ(parse_renderer_setting("auto"), RendererSetting::automatic);
  EXPECT_EQ(parse_renderer_setting("gpu"), RendererSetting::gpu);
  EXPECT_EQ(parse_renderer_setting("software"), RendererSetting::software);
  for (const char* bad : {"GPU", "cairo", "soft", "software ", "1"}) {
    EXPECT_EQ(parse_renderer_setting(bad), std::nullopt) << bad;
  }
}

TEST(RenderMode, OnlyDrmDevicesThatAreNotTheSoftwareRasteriserAreGpus) {
  EXPECT_FALSE(is_hardware_device(kMesaSoftware));
  EXPECT_FALSE(is_hardware_device(""));
  // Extensions are matched as whole tokens: "drmx" is not the DRM extension and "softwarey" is not
  // the software marker.
  EXPECT_FALSE(is_hardware_device("EGL_EXT_device_drmx EGL_MESA_device_softwarey"));
  EXPECT_TRUE(is_hardware_device(kMesaGpu));
  EXPECT_TRUE(is_hardware_device(kNvidia));
  // The render-node extension alone is enough to make a device count as hardware.
  EXPECT_TRUE(is_hardware_device("EGL_EXT_device_drm_render_node"));
}

TEST(RenderMode, DecisionTable) {
  struct Case {
    RendererSetting setting;
    GlProbe probe;
    RenderMode expected;
    const char* what;
  };
  // An explicit gpu or software setting wins over every probe result. Automatic picks gpu when any
  // listed device is hardware and the forced flag is off. Unknown devices (GlProbe{}) keep gpu.
  const Case cases[] = {
      {RendererSetting::automatic, devices({kMesaSoftware}), RenderMode::software, "llvmpipe only"},
      {RendererSetting::automatic, devices({}), RenderMode::software, "no GL device at all"},
      {RendererSetting::automatic, devices({kMesaSoftware, kMesaGpu}), RenderMode::gpu, "a GPU beside llvmpipe"},
      {RendererSetting::automatic, devices({kNvidia}), RenderMode::gpu, "proprietary driver"},
      {RendererSetting::automatic, devices({kMesaGpu}, true), RenderMode::software, "software forced"},
      {RendererSetting::automatic, GlProbe{}, RenderMode::gpu, "devices unknown: keep the default"},
      {RendererSetting::gpu, devices({kMesaSoftware}), RenderMode::gpu, "forced gpu"},
      {RendererSetting::gpu, devices({}, true), RenderMode::gpu, "forced gpu beats Mesa's switch"},
      {RendererSetting::software, devices({kNvidia}), RenderMode::software, "forced software"},
  };
  for (const auto& c : cases) EXPECT_EQ(choose_render_mode(c.setting, c.probe), c.expected) << c.what;
}

// Restores the variables a test changes.
class Environment : public ::testing::Test {
 protected:
  // Clearing both variables makes each test start with neither set, whatever the previous test
  // left.
  void TearDown() override {
    unsetenv("OMBRIX_RENDERER");
    unsetenv("GSK_RENDERER");
  }
  static std::string gsk() {
    const char* value = std::getenv("GSK_RENDERER");
    // The "(unset)" sentinel lets a comparison tell an absent variable from an empty one.
    return value ? value : "(unset)";
  }
};

TEST_F(Environment, SoftwareModeSelectsGtksCairoRendererUnlessTheUserChoseOne) {
  std::ostringstream errors;
  setenv("OMBRIX_RENDERER", "software", 1);
  unsetenv("GSK_RENDERER");
  EXPECT_EQ(settle_render_mode(errors), RenderMode::software);
  EXPECT_EQ(gsk(), "cairo");

  // A GSK_RENDERER the user already set survives software mode.
  setenv("GSK_RENDERER", "ngl", 1);
  EXPECT_EQ(settle_render_mode(errors), RenderMode::software);
  EXPECT_EQ(gsk(), "ngl");

  setenv("OMBRIX_RENDERER", "gpu", 1);
  unsetenv("GSK_RENDERER");
  EXPECT_EQ(settle_render_mode(errors), RenderMode::gpu);
  EXPECT_EQ(gsk(), "(unset)");
  // The same stream receives all three calls, so empty here means none of them reported a problem.
  EXPECT_EQ(errors.str(), "");
}

TEST_F(Environment, ABadSettingIsReportedAndTheChoiceMadeAutomatically) {
  std::ostringstream errors;
  setenv("OMBRIX_RENDERER", "vulkan", 1);
  const RenderMode mode = settle_render_mode(errors);
  EXPECT_EQ(errors.str(), "OMBRIX_RENDERER must be auto, gpu or software, not \"vulkan\"; choosing automatically\n");
  // Compared against the live probe, so the expectation holds on any machine.
  EXPECT_EQ(mode, choose_render_mode(RendererSetting::automatic, probe_gl()));
}

// The real probe against the installed EGL: a machine without any DRM render node has no GPU.
TEST(RenderMode, TheRealProbeFindsNoGpuWhereThereIsNoRenderNode) {
  const std::filesystem::path dri("/dev/dri");
  std::error_code error;
  // The error_code overload makes a missing /dev/dri yield no entries instead of throwing; that
  // case counts as having no render node.
  for (const auto& entry : std::filesystem::directory_iterator(dri, error)) {
    if (entry.path().filename().string().starts_with("renderD")) GTEST_SKIP() << "this machine has a GPU device";
  }
  const GlProbe probe = probe_gl();
  // The list must be engaged; an unknown probe would choose gpu and the check below would prove
  // nothing.
  ASSERT_TRUE(probe.device_extensions.has_value()) << "EGL could not list its devices";
  EXPECT_EQ(choose_render_mode(RendererSetting::automatic, probe), RenderMode::software);
}

}  // namespace
