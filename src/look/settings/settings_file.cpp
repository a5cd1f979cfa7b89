#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <type_traits>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "json/unread.hpp"
#include "logging/logging.hpp"
#include "settings/settings.hpp"
#include "util/atomic_file.hpp"
#include "util/regular_file.hpp"
#include "util/set_aside.hpp"

namespace talvane::settings {

namespace fs = std::filesystem;

namespace {

auto log() { return logging::logger("talvane::settings"); }

std::optional<fs::path> home_dir() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return fs::path(home);
  std::vector<char> buffer(16384);
  passwd pw{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && *found->pw_dir != '\0')
    return fs::path(found->pw_dir);
  return std::nullopt;
}

// What stood at the settings path: nothing (or no path), a file kept from us by its
// permissions or something that is not a regular file (both reported and left alone), a
// file whose text could not be read or holds no settings object (set aside before the
// next save), or settings, read whole or in part.
enum class Found : std::uint8_t { no_path, absent, left_alone, unreadable, did_not_parse, loaded };

struct Loaded {
  Settings settings;
  Found found = Found::no_path;
  std::optional<fs::path> path;
  std::string why;  // for left_alone, unreadable and did_not_parse: the reason
  // For loaded: the members that did not read, and a fault that cut the reading short.
  std::vector<json::UnreadMember> unread;
  std::optional<std::string> cut;

  // A save would lose part of the file's text: the file is kept under another name first.
  bool keep_file_first() const {
    if (found == Found::unreadable || found == Found::did_not_parse || cut) return true;
    return std::any_of(unread.begin(), unread.end(), [](const json::UnreadMember& m) { return !m.stored; });
  }
};

// Whether the faults of this text (or of this failure to read it) at this path were
// reported already: the program loads the settings more than once while it starts.
bool reported_before(const fs::path& path, std::string_view text) {
  static std::mutex mutex;
  static std::optional<std::size_t> last;
  const std::size_t h = std::hash<std::string_view>{}(text) ^ (std::hash<std::string>{}(path.native()) << 1);
  std::lock_guard lock(mutex);
  return std::exchange(last, h) == h;
}

// A load reports the faults it finds as warnings, once for a file as it stands; a
// partial save, which reads the file again, only notes them (the save keeps them as they
// stand).
Loaded load_settings(bool report) {
  auto level = report ? spdlog::level::warn : spdlog::level::debug;
  Loaded out;
  out.path = settings_path();
  if (!out.path) {
    log()->log(level, "no config directory; using defaults");
    return out;
  }
  out.settings.sidebar.seed();
  Result<std::string> text = read_regular_file(*out.path, MAX_SETTINGS_FILE_BYTES);
  if (report && reported_before(*out.path, text ? *text : text.error())) level = spdlog::level::debug;
  if (!text) {
    struct stat st {};
    const bool exists = ::lstat(out.path->c_str(), &st) == 0;
    out.why = text.error();
    if (!exists) {
      out.found = Found::absent;
    } else if (unreadable_for_permission(*out.path) || !S_ISREG(st.st_mode) || text.error() == "not a regular file") {
      out.found = Found::left_alone;
      log()->log(level, "settings at {} cannot be read ({}); using defaults and leaving it alone",
                 out.path->string(), out.why);
    } else {
      out.found = Found::unreadable;
      log()->log(level, "settings at {} cannot be read ({}); using defaults", out.path->string(), out.why);
    }
    return out;
  }
  Result<SettingsText> read = read_settings_text(*text);
  if (!read) {
    log()->log(level, "settings at {} did not parse ({}); using defaults", out.path->string(), read.error());
    out.found = Found::did_not_parse;
    out.why = read.error();
    out.settings = Settings{};  // the plain defaults, without the first-run favourites
    return out;
  }
  for (const json::UnreadMember& m : read->unread)
    log()->log(level, "settings at {}: `{}` did not read ({}); it keeps its default", out.path->string(), m.key,
               m.why);
  if (read->cut)
    log()->log(level, "settings at {} could not be read past a fault ({}); what follows keeps its defaults",
               out.path->string(), *read->cut);
  if (read->trailing_nuls > 0)
    log()->log(level, "settings at {} end in {} NUL bytes, as a write cut short leaves them; they are passed over",
               out.path->string(), read->trailing_nuls);
  log()->debug("settings loaded from {}", out.path->string());
  out.settings = std::move(read->settings);
  out.settings.sidebar.seed();
  out.unread = std::move(read->unread);
  out.cut = std::move(read->cut);
  out.found = Found::loaded;
  return out;
}

// The name of the first number field of a record that holds no finite value.
template <class R>
std::optional<std::string_view> non_finite_field(const R& r) {
  std::optional<std::string_view> found;
  auto check = [&](const auto& f) {
    if constexpr (std::is_floating_point_v<std::remove_cvref_t<decltype(f.value)>>)
      if (!found && !std::isfinite(f.value)) found = f.name;
  };
  record::visit_fields(r, check);
  return found;
}

// Whether `key` names a field of R.
template <class R>
bool names_field(std::string_view key) {
  bool found = false;
  record::visit_fields(R{}, [&](const auto& f) { found = found || f.name == key; });
  return found;
}

Status write_settings(const Settings& settings, std::span<const json::UnreadMember> kept) {
  const std::optional<fs::path> path = settings_path();
  if (!path) return fail("Could not determine config directory");
  if (path->has_parent_path() && path->has_relative_path())
    if (Status made = create_private_folders(path->parent_path()); !made)
      return fail(fmt::format("Failed to create config directory: {}", made.error()));
  Result<std::string> text = settings_to_text(settings, kept);
  if (!text) return fail(fmt::format("Failed to serialize settings: {}", text.error()));
  if (!path->has_filename()) return fail(fmt::format("Failed to write settings file: {}", std::strerror(ENOENT)));
  if (Status written = write_file_atomically(*path, *text, NewFile::Private, AtLink::Replace); !written)
    return fail(fmt::format("Failed to write settings file: {}", written.error()));
  log()->debug("settings saved to {}", path->string());
  return {};
}

// Loads the file anew, sets aside a file whose text the save would lose, lets `replace`
// change one part and writes the whole record back, with each member that did not read
// as it stands unless `owns` says the part holds it; any failure is logged behind
// `warning`.
template <class Owns, class F>
Status partial_save(std::string_view warning, Owns&& owns, F&& replace) {
  Loaded loaded = load_settings(false);
  if (loaded.found == Found::left_alone) {
    const std::string why = fmt::format("{} cannot be read ({}), so it is not written over", loaded.path->string(),
                                        loaded.why);
    log()->warn("{}{}", warning, why);
    return fail(why);
  }
  if (loaded.path && loaded.keep_file_first()) {
    Result<fs::path> aside = set_file_aside(*loaded.path);
    if (!aside) {
      log()->warn("{}{}", warning, aside.error());
      return fail(aside.error());
    }
    log()->warn("settings at {} could not be read{}; the file is kept as {}", loaded.path->string(),
                loaded.found == Found::loaded ? " whole" : "", aside->string());
  }
  replace(loaded.settings);
  std::erase_if(loaded.unread, [&](const json::UnreadMember& m) { return owns(std::string_view(m.key)); });
  Status saved = write_settings(loaded.settings, loaded.unread);
  if (!saved) log()->warn("{}{}", warning, saved.error());
  return saved;
}

// What the window says of a file that did not read whole; none for one that did.
std::optional<std::string> notice_of(const Loaded& loaded) {
  switch (loaded.found) {
    case Found::unreadable:
    case Found::did_not_parse:
      return fmt::format("The settings file {} did not read ({}): every setting starts at its default, and the file "
                         "is kept under another name before it is written again.",
                         loaded.path->string(), loaded.why);
    case Found::loaded: break;
    default: return std::nullopt;
  }
  std::vector<std::string> parts;
  for (const json::UnreadMember& m : loaded.unread) parts.push_back(m.key);
  if (loaded.cut) parts.push_back(fmt::format("the rest of the file ({})", *loaded.cut));
  if (parts.empty()) return std::nullopt;
  const bool one = parts.size() == 1 && !loaded.cut;
  return fmt::format("Part of the settings did not read: {}. {} at {} default{}; {}.", fmt::join(parts, ", "),
                     one ? "It starts" : "They start", one ? "its" : "their", one ? "" : "s",
                     loaded.keep_file_first() ? "the file is kept under another name before it is written again"
                     : one ? "the file keeps the stored value until the settings it belongs to are saved again"
                           : "the file keeps the stored values until the settings they belong to are saved again");
}

}  // namespace

Status create_private_folders(const fs::path& folder) {
  fs::path prefix;
  for (const fs::path& part : folder) {
    prefix /= part;
    if (::mkdir(prefix.c_str(), 0700) == 0) continue;
    const int err = errno;
    struct stat st {};
    if (err == EEXIST && ::stat(prefix.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    return fail(std::strerror(err == EEXIST ? ENOTDIR : err));
  }
  return {};
}

std::optional<fs::path> settings_path() {
  if (const char* chosen = std::getenv("TALVANE_SETTINGS")) return fs::path(chosen);
  const std::optional<fs::path> home = home_dir();
  if (!home) return std::nullopt;
  fs::path base = *home / ".config";
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && fs::path(xdg).is_absolute()) base = xdg;
  return base / "talvane" / "settings.json";
}

std::optional<fs::path> config_dir() {
  const std::optional<fs::path> path = settings_path();
  if (!path || path->empty() || !path->has_relative_path()) return std::nullopt;
  return path->parent_path();
}

std::optional<fs::path> data_dir() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && fs::path(xdg).is_absolute())
    return fs::path(xdg) / "talvane";
  const std::optional<fs::path> home = home_dir();
  if (!home) return std::nullopt;
  return *home / ".local" / "share" / "talvane";
}

Settings Settings::load() { return load_settings(true).settings; }

LoadedSettings load_settings_with_notice() {
  Loaded loaded = load_settings(true);
  std::optional<std::string> notice = notice_of(loaded);
  return {std::move(loaded.settings), std::move(notice)};
}

Status Settings::save() const { return write_settings(*this, {}); }

Status save_window_size(float width, float height) {
  constexpr std::string_view warning = "could not save the window size: ";
  if (!std::isfinite(width) || !std::isfinite(height)) {
    const std::string why = fmt::format("the size {} x {} is not finite", width, height);
    log()->warn("{}{}", warning, why);
    return fail(why);
  }
  return partial_save(
      warning, [](std::string_view key) { return key == "window_size"; },
      [&](Settings& s) { s.window_size = std::array<float, 2>{width, height}; });
}

Status save_last_file(const std::optional<fs::path>& path) {
  const auto owns = [](std::string_view key) { return key == "last_file" || key == "last_dir"; };
  return partial_save("could not save the last opened frame: ", owns, [&](Settings& s) {
    s.last_file = path;
    s.last_dir.reset();
    if (path && path->has_relative_path()) s.last_dir = path->parent_path();
  });
}

Status save_preferences(const BehaviourParams& behaviour, const PerformanceParams& performance,
                        ResolutionMode working_resolution) {
  const auto owns = [](std::string_view key) {
    return names_field<BehaviourParams>(key) || names_field<PerformanceParams>(key) || key == "working_resolution";
  };
  return partial_save("could not save preferences: ", owns, [&](Settings& s) {
    s.behaviour = behaviour;
    s.performance = performance;
    s.working_resolution = working_resolution;
  });
}

Status save_viewing(const ViewingParams& viewing) {
  constexpr std::string_view warning = "could not save viewing settings: ";
  if (const auto field = non_finite_field(viewing)) {
    const std::string why = fmt::format("`{}` is no finite number", *field);
    log()->warn("{}{}", warning, why);
    return fail(why);
  }
  return partial_save(warning, names_field<ViewingParams>, [&](Settings& s) { s.viewing = viewing; });
}

Status save_sidebar_state(const sidebar::SidebarState& state) {
  const auto owns = [](std::string_view key) { return key == "sidebar" || key.starts_with("sidebar."); };
  return partial_save("could not save sidebar layout: ", owns, [&](Settings& s) { s.sidebar = state; });
}

}  // namespace talvane::settings
