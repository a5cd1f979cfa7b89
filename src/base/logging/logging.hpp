#pragma once
// Process-wide logging: one named logger per module-path target ("talvane::render_cli"),
// lines on standard output as "{level:>5} {message}", filtered by target.
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <spdlog/formatter.h>
#include <spdlog/logger.h>

namespace talvane::logging {

// The environment variable that holds a filter, in the logging library's own name.
inline constexpr const char* kFilterVariable = "SPDLOG_LEVEL";

// Targets of the GPU layer: its core, its driver (hardware) layer, its shader compiler.
inline constexpr std::string_view kGpuCoreTarget = "talvane::gpu::core";
inline constexpr std::string_view kGpuDriverTarget = "talvane::gpu::driver";
inline constexpr std::string_view kGpuShaderTarget = "talvane::gpu::shader";

enum class Level { Trace, Debug, Info, Warn, Error, Off };

// Comma-separated directives: a bare level ("info") sets the default, "target=level"
// sets a target and everything below it ("a::b" covers "a::b::c"), a bare target turns
// it on at every level. The longest matching target wins.
struct Filter {
  Level default_level = Level::Error;
  std::vector<std::pair<std::string, Level>> directives;

  Level level_for(std::string_view target) const;
};

std::optional<Filter> parse_filter(std::string_view text);

// "debug" when any argument is exactly --render, --raw-to-tiff or
// --calibrate-neutral-filters, otherwise "info".
std::string_view level_word(std::span<const std::string> args);

// The level word with the GPU layer's targets held at warnings.
std::string filter_text(std::string_view level_word);

// The filter variable when it is set and parses, otherwise the built filter.
Filter choose_filter(std::string_view level_word, const char* variable_value);

// Colour stays on unless NO_COLOR holds a non-empty value.
bool colour_enabled(const char* no_color_value);

// Installs the process-wide logger; fails with "Unable to install global subscriber"
// when one is already installed.
bool install(const Filter& filter, bool colour);

// The logger of a target, created on first use. Events before install() go nowhere.
std::shared_ptr<spdlog::logger> logger(std::string_view target);

// The line layout, for any sink. A message longer than kLongestLine bytes is cut there
// (at a character boundary) and ends "… ({} bytes in all)": text that reaches a message
// from outside, however large, never makes a line of that size.
inline constexpr std::size_t kLongestLine = 16 * 1024;
std::unique_ptr<spdlog::formatter> make_formatter();

// The longest start of `text` of at most `limit` bytes that does not end inside a UTF-8
// character.
std::string_view text_start(std::string_view text, std::size_t limit);

}  // namespace talvane::logging
