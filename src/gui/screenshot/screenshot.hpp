#pragma once
// Scripted captures: once the window has had ten idle frames, it asks for an image of
// itself, writes it where `--screenshot` says and closes. The frame loops call
// `screenshot_step` once per frame; without a path it does nothing.
#include <filesystem>
#include <ostream>

#include "screenshot/screenshot_request.hpp"
#include "ui/kit/context.hpp"
#include "ui/kit/texture.hpp"
#include "util/result.hpp"

namespace talvane::screenshot {

// Frames to wait for the image once it was asked for.
inline constexpr std::uint32_t kScreenshotPatience = 600;

// One frame of the capture. `busy` frames (a load, a render in flight) do not count
// towards the settling; the messages go to `err`.
void screenshot_step(ScreenshotRequest& request, ui::kit::Context& ctx, bool busy, std::ostream& err);

// Writes `image` as 8-bit RGBA in the format the path's extension names (".png"), through
// a temporary file beside it.
Status write_screenshot(const std::filesystem::path& path, const ui::kit::ColorImage& image);

}  // namespace talvane::screenshot
