#pragma once
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrix::gtk {

// How the window and the web view draw. `gpu` keeps GTK's and WebKit's defaults (GL rendering,
// composited web content); `software` uses GTK's cairo renderer and WebKit's non-composited
// mode, which cost far less CPU and memory than emulating GL on the CPU (Mesa's llvmpipe).
enum class RenderMode { gpu, software };

// The user's choice, from the environment variable OMBRIX_RENDERER.
enum class RendererSetting { automatic, gpu, software };

inline constexpr const char* kRendererVariable = "OMBRIX_RENDERER";

// "auto" (or unset, or empty), "gpu", "software"; anything else is not a setting.
std::optional<RendererSetting> parse_renderer_setting(std::string_view value);

// What the GL probe found. `device_extensions` holds, for every EGL device, its extension
// string; nullopt when EGL cannot list its devices, so nothing is known.
struct GlProbe {
  std::optional<std::vector<std::string>> device_extensions;
  bool software_forced = false;  // LIBGL_ALWAYS_SOFTWARE asks Mesa for its software rasteriser
};

// A device that is a real GPU: a DRM device that is not Mesa's software rasteriser.
bool is_hardware_device(std::string_view extensions);

// The decision table: an explicit setting wins; automatically, software only when GL is
// known to run on the CPU (no hardware device, or software forced); unknown keeps the default.
RenderMode choose_render_mode(RendererSetting setting, const GlProbe& probe);

// Lists the EGL devices (no display, no context: a millisecond or two) and reads
// LIBGL_ALWAYS_SOFTWARE.
GlProbe probe_gl();

// Reads OMBRIX_RENDERER, probes only when it says "auto", and prepares GTK for the mode: the
// cairo renderer is chosen through GSK_RENDERER (unless the user set that variable), so this
// must run before gtk_init and before any other thread starts. A bad setting is reported on
// `errors` and the choice is made automatically.
RenderMode settle_render_mode(std::ostream& errors);

std::string_view to_string(RenderMode mode);

}  // namespace ombrix::gtk
