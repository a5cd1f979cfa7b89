/*
 * Opens a text file and adds a line to it whenever a frame shows a render with a new serial.
 * Frames that show nothing new only raise the count, which the next line reports and clears.
 * Without a file, calls to `drawn` do nothing and count nothing.
 */
#include "app/frame_record.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "logging/logging.hpp"

namespace talvane::app {

namespace {

std::string_view source_name(ShownSource s) {
  switch (s) {
    case ShownSource::Context: return "context";
    case ShownSource::Working: return "working";
    case ShownSource::Tile: return "tile";
  }
  return "working";
}

}  // namespace

FrameRecord::FrameRecord(const std::filesystem::path& path) : file_(std::fopen(path.c_str(), "w")) {
  if (!file_)
    logging::logger("talvane::app")->warn("{}: the frame record would not open: {}", path.string(),
                                           std::strerror(errno));
}

FrameRecord FrameRecord::from_environment() {
  const char* path = std::getenv("TALVANE_FRAME_RECORD");
  if (path == nullptr || *path == '\0') return {};
  return FrameRecord(path);
}

void FrameRecord::drawn(std::chrono::steady_clock::time_point now, std::uint64_t serial, std::uint64_t generation,
                        ShownSource source, std::uint32_t width, std::uint32_t height) {
  if (!file_) return;
  ++frames_;
  // A serial of 0 never gets a line, but its frame still counts. Serials 5, 5, 5, 6 from the start
  // give two lines, with frame counts 1 and 3.
  if (serial == 0 || serial == recorded_) return;
  recorded_ = serial;
  const double seconds = std::chrono::duration<double>(now.time_since_epoch()).count();
  fmt::print(file_.get(), "{:.6f} {} {} {}x{} {}\n", seconds, generation, source_name(source), width, height, frames_);
  std::fflush(file_.get());
  frames_ = 0;
}

}  // namespace talvane::app
