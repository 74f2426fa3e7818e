/*
 * Decides once, at start-up, whether to draw with the GPU or in software. OMBRIX_RENDERER is
 * parsed first. Only when it asks for the automatic choice are the EGL devices listed through the
 * device-enumeration extensions, and their extension strings judged by is_hardware_device. The
 * mode is returned to the caller and, for software, also published through GSK_RENDERER, which is
 * why settle_render_mode must run before GTK starts.
 */
#include "linux/render_mode.hpp"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>

namespace ombrix::gtk {
namespace {

// Matches whole words in a space-separated list: "EGL_EXT_device_drm" is not found inside
// "EGL_EXT_device_drm_render_node".
bool has_extension(std::string_view list, std::string_view name) {
  std::size_t start = 0;
  while (start < list.size()) {
    const std::size_t end = std::min(list.find(' ', start), list.size());
    if (list.substr(start, end - start) == name) return true;
    start = end + 1;
  }
  return false;
}

// Unset, empty, "0" and "false" count as off; any other value, "no" included, counts as on.
bool env_flag(const char* name) {
  const char* value = std::getenv(name);
  return value && *value && std::string_view(value) != "0" && std::string_view(value) != "false";
}

}  // namespace

std::optional<RendererSetting> parse_renderer_setting(std::string_view value) {
  if (value.empty() || value == "auto") return RendererSetting::automatic;
  if (value == "gpu") return RendererSetting::gpu;
  if (value == "software") return RendererSetting::software;
  return std::nullopt;
}

bool is_hardware_device(std::string_view extensions) {
  // Mesa lists its software rasteriser as a device too, and names a render node extension
  // for it, so the software marker decides before the DRM one.
  if (has_extension(extensions, "EGL_MESA_device_software")) return false;
  return has_extension(extensions, "EGL_EXT_device_drm") ||
         has_extension(extensions, "EGL_EXT_device_drm_render_node");
}

RenderMode choose_render_mode(RendererSetting setting, const GlProbe& probe) {
  switch (setting) {
    case RendererSetting::gpu: return RenderMode::gpu;
    case RendererSetting::software: return RenderMode::software;
    case RendererSetting::automatic: break;
  }
  // A probe with no device list (as for an explicit setting or a failed enumeration) gives gpu; a
  // list of zero devices falls through the loop to software.
  if (probe.software_forced) return RenderMode::software;
  if (!probe.device_extensions) return RenderMode::gpu;
  for (const auto& extensions : *probe.device_extensions) {
    if (is_hardware_device(extensions)) return RenderMode::gpu;
  }
  return RenderMode::software;
}

GlProbe probe_gl() {
  GlProbe probe;
  probe.software_forced = env_flag("LIBGL_ALWAYS_SOFTWARE");
  const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (!client || !has_extension(client, "EGL_EXT_device_enumeration")) return probe;
  const auto query_devices =
      reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
  const auto query_string =
      reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(eglGetProcAddress("eglQueryDeviceStringEXT"));
  if (!query_devices || !query_string) return probe;
  EGLint count = 0;
  // The first call asks only for the count; a count of zero leaves an empty list, which
  // choose_render_mode reads as no hardware device.
  if (!query_devices(0, nullptr, &count) || count < 0) return probe;
  std::vector<EGLDeviceEXT> devices(static_cast<std::size_t>(count));
  if (count > 0 && !query_devices(count, devices.data(), &count)) return probe;
  // The second call may report fewer devices than the first, so the vector is trimmed to what was
  // filled.
  devices.resize(static_cast<std::size_t>(count));
  std::vector<std::string> extensions;
  for (EGLDeviceEXT device : devices) {
    const char* list = query_string(device, EGL_EXTENSIONS);
    extensions.emplace_back(list ? list : "");
  }
  probe.device_extensions = std::move(extensions);
  return probe;
}

RenderMode settle_render_mode(std::ostream& errors) {
  const char* raw = std::getenv(kRendererVariable);
  auto setting = parse_renderer_setting(raw ? raw : "");
  // Here raw is non-null, since an unset variable parses as automatic.
  if (!setting) {
    errors << kRendererVariable << " must be auto, gpu or software, not \"" << raw
           << "\"; choosing automatically\n";
    setting = RendererSetting::automatic;
  }
  const RenderMode mode =
      choose_render_mode(*setting, *setting == RendererSetting::automatic ? probe_gl() : GlProbe{});
  // A GSK_RENDERER the user set is kept: it is GTK's own, more specific switch.
  if (mode == RenderMode::software) setenv("GSK_RENDERER", "cairo", 0);
  return mode;
}

std::string_view to_string(RenderMode mode) {
  return mode == RenderMode::gpu ? "gpu" : "software";
}

}  // namespace ombrix::gtk
