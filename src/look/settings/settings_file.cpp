#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

#include "json/utf8.hpp"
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
// file whose text could not be read or parsed (set aside before the next save), or
// settings.
enum class Found : std::uint8_t { no_path, absent, left_alone, unreadable, did_not_parse, loaded };

struct Loaded {
  Settings settings;
  Found found = Found::no_path;
  std::optional<fs::path> path;
  std::string why;  // for left_alone: the reason
};

Loaded load_settings() {
  Loaded out;
  out.path = settings_path();
  if (!out.path) {
    log()->warn("no config directory; using defaults");
    return out;
  }
  out.settings.sidebar.seed();
  Result<std::string> text = read_regular_file(*out.path, MAX_SETTINGS_FILE_BYTES);
  if (!text) {
    struct stat st {};
    const bool exists = ::lstat(out.path->c_str(), &st) == 0;
    if (!exists) {
      out.found = Found::absent;
    } else if (unreadable_for_permission(*out.path) || !S_ISREG(st.st_mode) || text.error() == "not a regular file") {
      out.found = Found::left_alone;
      out.why = text.error();
      log()->warn("settings at {} cannot be read ({}); using defaults and leaving it alone", out.path->string(),
                  out.why);
    } else {
      out.found = Found::unreadable;
      log()->warn("settings at {} cannot be read ({}); using defaults", out.path->string(), text.error());
    }
    return out;
  }
  if (json::utf8_error(*text)) {
    out.found = Found::unreadable;
    return out;
  }
  Result<Settings> read = settings_from_text(*text);
  if (!read) {
    log()->warn("settings at {} did not parse ({}); using defaults", out.path->string(), read.error());
    out.found = Found::did_not_parse;
    out.settings = Settings{};  // the plain defaults, without the first-run favourites
    return out;
  }
  log()->debug("settings loaded from {}", out.path->string());
  out.settings = std::move(*read);
  out.settings.sidebar.seed();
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

// Loads the file anew, sets an unreadable file aside, lets `replace` change one part and
// writes the whole record back; any failure is logged behind `warning`.
template <class F>
Status partial_save(std::string_view warning, F&& replace) {
  Loaded loaded = load_settings();
  if (loaded.found == Found::left_alone) {
    const std::string why = fmt::format("{} cannot be read ({}), so it is not written over", loaded.path->string(),
                                        loaded.why);
    log()->warn("{}{}", warning, why);
    return fail(why);
  }
  if (loaded.path && (loaded.found == Found::unreadable || loaded.found == Found::did_not_parse)) {
    Result<fs::path> aside = set_file_aside(*loaded.path);
    if (!aside) {
      log()->warn("{}{}", warning, aside.error());
      return fail(aside.error());
    }
    log()->warn("settings at {} could not be read; the file is kept as {}", loaded.path->string(), aside->string());
  }
  replace(loaded.settings);
  Status saved = loaded.settings.save();
  if (!saved) log()->warn("{}{}", warning, saved.error());
  return saved;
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

Settings Settings::load() { return load_settings().settings; }

Status Settings::save() const {
  const std::optional<fs::path> path = settings_path();
  if (!path) return fail("Could not determine config directory");
  if (path->has_parent_path() && path->has_relative_path())
    if (Status made = create_private_folders(path->parent_path()); !made)
      return fail(fmt::format("Failed to create config directory: {}", made.error()));
  Result<std::string> text = settings_to_text(*this);
  if (!text) return fail(fmt::format("Failed to serialize settings: {}", text.error()));
  if (!path->has_filename()) return fail(fmt::format("Failed to write settings file: {}", std::strerror(ENOENT)));
  if (Status written = write_file_atomically(*path, *text, NewFile::Private, AtLink::Replace); !written)
    return fail(fmt::format("Failed to write settings file: {}", written.error()));
  log()->debug("settings saved to {}", path->string());
  return {};
}

Status save_window_size(float width, float height) {
  constexpr std::string_view warning = "could not save the window size: ";
  if (!std::isfinite(width) || !std::isfinite(height)) {
    const std::string why = fmt::format("the size {} x {} is not finite", width, height);
    log()->warn("{}{}", warning, why);
    return fail(why);
  }
  return partial_save(warning, [&](Settings& s) { s.window_size = std::array<float, 2>{width, height}; });
}

Status save_last_file(const std::optional<fs::path>& path) {
  return partial_save("could not save the last opened frame: ", [&](Settings& s) {
    s.last_file = path;
    s.last_dir.reset();
    if (path && path->has_relative_path()) s.last_dir = path->parent_path();
  });
}

Status save_preferences(const BehaviourParams& behaviour, const PerformanceParams& performance,
                        ResolutionMode working_resolution) {
  return partial_save("could not save preferences: ", [&](Settings& s) {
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
  return partial_save(warning, [&](Settings& s) { s.viewing = viewing; });
}

Status save_sidebar_state(const sidebar::SidebarState& state) {
  return partial_save("could not save sidebar layout: ", [&](Settings& s) { s.sidebar = state; });
}

}  // namespace talvane::settings
