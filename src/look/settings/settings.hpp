#pragma once
// The settings file: the user's application-level preferences (viewing options, export
// behaviour, performance options, working resolution, the last opened picture and its
// folder, the window size, the sidebar layout) as one pretty-printed JSON file,
// "settings.json", in the configuration folder. The catalogue and the presets folder
// live beside it.
//
// Reading never fails, and is done member by member: a member that does not read keeps
// its default and is reported, every other member keeps the user's value. The running
// program saves one part at a time: each partial save reads the file anew, replaces its
// part and writes the whole file back, replacing it atomically; a member that did not
// read is written back as it stands unless the save replaces its part. A file that is no
// settings text at all, or that a fault cuts short, is set aside under another name
// before the first save replaces it. Logs go to the target `talvane::settings`.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/unread.hpp"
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
// characters" for a path that is not valid UTF-8. A member named in `kept` ("gpu", or
// "sidebar.starred" for a member of the sidebar) that holds a stored value is written
// as that value.
Result<std::string> settings_to_text(const Settings& settings, std::span<const json::UnreadMember> kept = {});

// A settings text read member by member.
struct SettingsText {
  Settings settings;
  // The members that did not read, each left at its default: "gpu", or "sidebar.starred"
  // for a member of the sidebar.
  std::vector<json::UnreadMember> unread;
  // A fault of the text that ended the reading early; the members before it are read.
  std::optional<std::string> cut;
  // NUL bytes after the settings, as a write cut short leaves them; passed over.
  std::size_t trailing_nuls = 0;
};
// One JSON object, by the rules of the settings record, after a leading byte-order
// mark; a missing "working_resolution" reads as Half. Fails only for a text that holds
// no object at all.
Result<SettingsText> read_settings_text(std::string_view text);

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

// The record as Settings::load gives it, and what the window tells the user when the
// file did not read whole: which members did not read, or that it is no settings text.
struct LoadedSettings {
  Settings settings;
  std::optional<std::string> notice;
};
LoadedSettings load_settings_with_notice();

// The partial saves; a failure is logged as a warning and returned, so the caller may
// try again later.
Status save_window_size(float width, float height);
Status save_last_file(const std::optional<std::filesystem::path>& path);
Status save_preferences(const BehaviourParams& behaviour, const PerformanceParams& performance,
                        ResolutionMode working_resolution);
Status save_viewing(const ViewingParams& viewing);
Status save_sidebar_state(const sidebar::SidebarState& state);

}  // namespace talvane::settings
