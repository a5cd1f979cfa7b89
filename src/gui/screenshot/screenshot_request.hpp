#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>

namespace talvane::screenshot {

// A scripted capture: the window settles, writes its pixels to `path` and closes.
struct ScreenshotRequest {
  std::optional<std::filesystem::path> path;
  std::optional<float> pixels_per_point;  // only with a path
  // 10 with a path, else 0; counts down on idle frames, -1 once the image was asked for.
  std::int32_t settle_frames = 0;
  std::uint32_t frames_waited = 0;
  bool failed = false;  // the picture could not be taken or written
};

}  // namespace talvane::screenshot
