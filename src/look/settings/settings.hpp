#pragma once
// The settings file: the user's application-level preferences (viewing options, export
// behaviour, performance options, working resolution, the last opened picture and its
// folder, the window size, the sidebar layout) as one pretty-printed JSON file,
// "settings.json", in the configuration folder. The catalogue and the presets folder
// live beside it.
//
// Reading never fails: every problem falls back to the defaults. The running program
// saves one part at a time: each partial save reads the file anew, replaces its part and
// writes the whole file back, replacing it atomically. A file that is present but does
// not read is set aside under another name before the first save replaces it. Logs go
// to the target `talvane::settings`.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "settings/params.hpp"
#include "sidebar/state.hpp"
#include "util/result.hpp"

namespace talvane::settings {

struct Settings {
  ViewingParams viewing;  // flattened into the top level
  std::optional<std::filesystem::path> last_dir;
  std::optional<std::filesystem::path> last_file;
  std::optional<std::array<float, 2>> window_size;  // width, height in logical points
  BehaviourParams behaviour;                        // flattened
  PerformanceParams performance;                    // flattened
  ResolutionMode working_resolution = ResolutionMode::Full;
  sidebar::SidebarState sidebar;  // not seeded

  static Settings load();
  Status save() const;
};

// The 21 members in their fixed order; fails with "path contains invalid UTF-8
// characters" for a path that is not valid UTF-8.
Result<std::string> settings_to_text(const Settings& settings);
// One JSON object, by the rules of the settings record; a missing "working_resolution"
// reads as Half.
Result<Settings> settings_from_text(std::string_view text);

// A settings file larger than this is not read (and is set aside as one that does not
// read): a file with every control starred and pinned holds some tens of kilobytes.
inline constexpr std::uint64_t MAX_SETTINGS_FILE_BYTES = std::uint64_t{1} << 20;

// `TALVANE_SETTINGS` when set (whatever it holds), else "settings.json" in the per-user
// configuration folder of the program; none when no home folder can be found.
std::optional<std::filesystem::path> settings_path();
// The settings path without its last component; none without a path or a parent.
std::optional<std::filesystem::path> config_dir();
// The per-user data folder of the program: "talvane" in XDG_DATA_HOME when that is an
// absolute path, else in ~/.local/share; none when no home folder can be found.
std::optional<std::filesystem::path> data_dir();

// Creates `folder` and every missing folder above it, readable by the user only: the
// configuration folder holds the catalogue's paths, previews of private pictures and the
// presets. Fails with the system's text.
Status create_private_folders(const std::filesystem::path& folder);

// The partial saves; a failure is logged as a warning and returned, so the caller may
// try again later.
Status save_window_size(float width, float height);
Status save_last_file(const std::optional<std::filesystem::path>& path);
Status save_preferences(const BehaviourParams& behaviour, const PerformanceParams& performance,
                        ResolutionMode working_resolution);
Status save_viewing(const ViewingParams& viewing);
Status save_sidebar_state(const sidebar::SidebarState& state);

}  // namespace talvane::settings
