/*
 * Parses a textual filter into per-target levels and hands out spdlog loggers that share one sink
 * list. choose_filter picks the Filter, and install stores it in the registry together with the
 * standard output sink. A logger may be requested before or after install: an earlier one stays
 * silent until install reconfigures it in place, a later one is configured as it is created. One
 * mutex guards the registry on both paths.
 */
#include "logging/logging.hpp"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <map>
#include <mutex>

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/ansicolor_sink.h>

namespace talvane::logging {

namespace {

std::optional<Level> parse_level(std::string_view word) {
  std::string w(word);
  for (char& c : w) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (w == "trace") return Level::Trace;
  if (w == "debug") return Level::Debug;
  if (w == "info") return Level::Info;
  if (w == "warn" || w == "warning") return Level::Warn;
  if (w == "error") return Level::Error;
  if (w == "off") return Level::Off;
  return std::nullopt;
}

// all_of is true for an empty range, so the empty name is refused separately; that makes "=warn"
// fail in parse_filter.
bool is_target(std::string_view t) {
  if (t.empty()) return false;
  return std::all_of(t.begin(), t.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ':' || c == '-' || c == '.';
  });
}

spdlog::level::level_enum to_spdlog(Level level) {
  switch (level) {
    case Level::Trace: return spdlog::level::trace;
    case Level::Debug: return spdlog::level::debug;
    case Level::Info: return spdlog::level::info;
    case Level::Warn: return spdlog::level::warn;
    case Level::Error: return spdlog::level::err;
    case Level::Off: return spdlog::level::off;
  }
  return spdlog::level::off;
}

// " INFO", " WARN", "DEBUG", "ERROR", "TRACE".
class LevelWordFlag final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
    std::string_view word;
    switch (msg.level) {
      case spdlog::level::trace: word = "TRACE"; break;
      case spdlog::level::debug: word = "DEBUG"; break;
      case spdlog::level::info: word = " INFO"; break;
      case spdlog::level::warn: word = " WARN"; break;
      default: word = "ERROR"; break;
    }
    dest.append(word.data(), word.data() + word.size());
  }
  std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<LevelWordFlag>(); }
};

// The message, cut at kLongestLine bytes.
class ClippedMessageFlag final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
    const std::string_view text(msg.payload.data(), msg.payload.size());
    if (text.size() <= kLongestLine) {
      dest.append(text.data(), text.data() + text.size());
      return;
    }
    const std::string_view kept = text_start(text, kLongestLine);
    dest.append(kept.data(), kept.data() + kept.size());
    // The suffix comes on top of the limit and gives the uncut size: 20000 ASCII bytes print as
    // the first 16384, then "… (20000 bytes in all)".
    fmt::format_to(std::back_inserter(dest), "\u2026 ({} bytes in all)", text.size());
  }
  std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<ClippedMessageFlag>(); }
};

// The mutex guards the other members. Loggers stay in the map so that install can reach those
// handed out earlier; std::less<> lets find take a string_view without building a string.
struct Registry {
  std::mutex mutex;
  bool installed = false;
  Filter filter;
  std::vector<std::shared_ptr<spdlog::sinks::sink>> sinks;
  std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;
};

Registry& registry() {
  static Registry r;
  return r;
}

// The caller holds r.mutex. A logger keeps its own copy of the sink list, so a sink added to the
// registry reaches it only through another configure call.
void configure(Registry& r, spdlog::logger& l) {
  l.sinks() = r.sinks;
  l.set_level(r.installed ? to_spdlog(r.filter.level_for(l.name())) : spdlog::level::off);
  l.flush_on(spdlog::level::trace);
}

}  // namespace

// With "a=info,a::b=debug", "a::b::c" gets Debug and "a::bc" gets Info, because a prefix must be
// followed by "::". Of two directives for the same target the later wins, through the >= below.
Level Filter::level_for(std::string_view target) const {
  std::size_t best = 0;
  std::optional<Level> level;
  for (const auto& [t, l] : directives) {
    const bool covers = target == t || (target.size() > t.size() && target.starts_with(t) &&
                                        target.substr(t.size()).starts_with("::"));
    if (covers && (!level || t.size() >= best)) {
      best = t.size();
      level = l;
    }
  }
  return level.value_or(default_level);
}

// One bad directive rejects the whole text, while empty pieces are skipped: "info,,a=warn" parses,
// "info,a=loud" does not. Text with no directive at all gives nullopt. Without a bare level, the
// default stays Error.
std::optional<Filter> parse_filter(std::string_view text) {
  Filter filter;
  bool any = false;
  while (true) {
    const std::size_t comma = text.find(',');
    std::string_view d = text.substr(0, comma);
    while (!d.empty() && std::isspace(static_cast<unsigned char>(d.front()))) d.remove_prefix(1);
    while (!d.empty() && std::isspace(static_cast<unsigned char>(d.back()))) d.remove_suffix(1);
    if (!d.empty()) {
      any = true;
      if (const std::size_t eq = d.find('='); eq != std::string_view::npos) {
        const auto target = d.substr(0, eq);
        const auto level = parse_level(d.substr(eq + 1));
        if (!is_target(target) || !level) return std::nullopt;
        filter.directives.emplace_back(std::string(target), *level);
      } else if (const auto level = parse_level(d)) {
        // Level words are tried before target names, so a bare "debug" is never a target; the last
        // bare level wins.
        filter.default_level = *level;
      } else if (is_target(d)) {
        filter.directives.emplace_back(std::string(d), Level::Trace);
      } else {
        return std::nullopt;
      }
    }
    // Must come before remove_prefix: npos + 1 wraps to 0, so the text would never shrink and the
    // loop would never end.
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  if (!any) return std::nullopt;
  return filter;
}

std::string_view level_word(std::span<const std::string> args) {
  for (const auto& a : args)
    if (a == "--render" || a == "--raw-to-tiff" || a == "--calibrate-neutral-filters") return "debug";
  return "info";
}

std::string filter_text(std::string_view level_word) {
  std::string text(level_word);
  for (auto target : {kGpuCoreTarget, kGpuDriverTarget, kGpuShaderTarget}) {
    text += ',';
    text += target;
    text += "=warn";
  }
  return text;
}

Filter choose_filter(std::string_view level_word, const char* variable_value) {
  if (variable_value != nullptr)
    if (auto f = parse_filter(variable_value)) return *f;
  // The dereference needs a level_word that parse_filter accepts, as "debug" and "info" are.
  return *parse_filter(filter_text(level_word));
}

bool colour_enabled(const char* no_color_value) { return no_color_value == nullptr || *no_color_value == '\0'; }

// The result views the caller's bytes. For "aé" (61 C3 A9) and limit 2, text[2] is a continuation
// byte, so the cut moves to 1 and leaves "a".
std::string_view text_start(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t cut = limit;
  // Continuation bytes are 10xxxxxx: back to the start of the character cut through.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut);
}

std::unique_ptr<spdlog::formatter> make_formatter() {
  auto f = std::make_unique<spdlog::pattern_formatter>();
  // Flags are registered before set_pattern, which looks them up while compiling the pattern. %^
  // and %$ bound the coloured part, so only the level word takes colour.
  f->add_flag<LevelWordFlag>('*');
  f->add_flag<ClippedMessageFlag>('&');
  f->set_pattern("%^%*%$ %&");
  return f;
}

bool install(const Filter& filter, bool colour) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  if (r.installed) return false;
  auto sink = std::make_shared<spdlog::sinks::ansicolor_stdout_sink_mt>(
      colour ? spdlog::color_mode::always : spdlog::color_mode::never);
  sink->set_color(spdlog::level::trace, "\033[35m");
  sink->set_color(spdlog::level::debug, "\033[34m");
  sink->set_color(spdlog::level::info, "\033[32m");
  sink->set_color(spdlog::level::warn, "\033[33m");
  sink->set_color(spdlog::level::err, "\033[31m");
  sink->set_color(spdlog::level::critical, "\033[31m");
  sink->set_formatter(make_formatter());
  r.sinks.insert(r.sinks.begin(), std::move(sink));
  r.filter = filter;
  // configure reads sinks, filter and installed, so all three are set before the loop; otherwise
  // existing loggers would stay off.
  r.installed = true;
  for (auto& [name, l] : r.loggers) configure(r, *l);
  return true;
}

std::shared_ptr<spdlog::logger> logger(std::string_view target) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  if (auto it = r.loggers.find(target); it != r.loggers.end()) return it->second;
  auto l = std::make_shared<spdlog::logger>(std::string(target));
  // Configured before it enters the map, still under the lock.
  configure(r, *l);
  r.loggers.emplace(std::string(target), l);
  return l;
}

}  // namespace talvane::logging
