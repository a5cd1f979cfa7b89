#pragma once
// Collects one logger's events at debug level for the life of the object, one message a
// line, and puts the logger back as it was afterwards.
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/logger.h>
#include <spdlog/sinks/ostream_sink.h>

#include "logging/logging.hpp"

namespace talvane::film_simulation::testing {

class LogCapture {
 public:
  explicit LogCapture(std::string_view target) : logger_(logging::logger(target)) {
    saved_sinks_ = logger_->sinks();
    saved_level_ = logger_->level();
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(stream_);
    sink->set_pattern("%v");
    logger_->sinks() = {sink};
    logger_->set_level(spdlog::level::debug);
  }
  ~LogCapture() {
    logger_->sinks() = saved_sinks_;
    logger_->set_level(saved_level_);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::string text() const { return stream_.str(); }

 private:
  std::shared_ptr<spdlog::logger> logger_;
  std::vector<spdlog::sink_ptr> saved_sinks_;
  spdlog::level::level_enum saved_level_;
  std::ostringstream stream_;
};

}  // namespace talvane::film_simulation::testing
