#pragma once
// A record of the frames in which the viewport shows a render it did not show in the
// frame before, for measuring how often renders reach the screen: one line per such
// frame, written to the file the environment variable TALVANE_FRAME_RECORD names (no
// record when it is unset or empty), flushed as it is written:
//
//   <monotonic seconds> <look generation> <context|working|tile> <width>x<height> <frames>
//
// The clock is the system's monotonic clock (CLOCK_MONOTONIC, as a script's own monotonic
// time reads it); <frames> counts the frames the window drew since the line before, this
// one included.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string_view>

namespace talvane::app {

enum class ShownSource : std::uint8_t { Context, Working, Tile };

class FrameRecord {
 public:
  FrameRecord() = default;
  // Writes to `path`, replacing what it held; a file that does not open leaves the record
  // off, with a warning.
  explicit FrameRecord(const std::filesystem::path& path);
  // The file TALVANE_FRAME_RECORD names, or none.
  static FrameRecord from_environment();

  bool on() const { return file_ != nullptr; }
  // A frame is drawn whose viewport shows the render numbered `serial` (a new number
  // whenever the viewport takes a new render); a line when that number is new.
  void drawn(std::chrono::steady_clock::time_point now, std::uint64_t serial, std::uint64_t generation,
             ShownSource source, std::uint32_t width, std::uint32_t height);

 private:
  struct Close {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, Close> file_;
  std::uint64_t recorded_ = 0;
  std::uint64_t frames_ = 0;
};

}  // namespace talvane::app
