#pragma once
// Every preset of the presets folder in memory, ordered by `created` and then by stem,
// and the edits on them. Each edit writes the preset's file at once; the folder is the
// only persistent state. A watcher on the folder makes the store read it again, on the
// next frame, whenever a file there changes (the store's own writes included).
//
// Stems name files in the folder only: an edit of an existing preset accepts only the
// stem of a stored entry, a new stem is never one that a file in the folder already has
// (a file that did not read is never replaced), and every stem is one file name.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "presets/folder_watcher.hpp"
#include "presets/preset.hpp"
#include "util/channel.hpp"
#include "util/result.hpp"

namespace talvane::presets {

class PresetStore {
 public:
  // The "presets" folder of the configuration directory (none without one), read.
  static PresetStore open();
  // A store of `folder`, read.
  static PresetStore open_at(std::optional<std::filesystem::path> folder);

  PresetStore(PresetStore&&) noexcept = default;
  PresetStore& operator=(PresetStore&&) noexcept = default;

  // Reads the folder anew: the entries, and the status "{n} preset file{s} could not be
  // read" when some did not.
  void reload();
  // Called once per frame: starts the watcher when there is a folder and it has not
  // started or given up yet, and reloads once when notifications arrived.
  void watch();

  const std::vector<PresetEntry>& entries() const { return entries_; }
  const std::optional<std::string>& status() const { return status_; }
  const std::optional<std::filesystem::path>& folder() const { return folder_; }
  bool is_watching() const { return std::holds_alternative<Watching>(watcher_); }
  const PresetEntry* find(std::string_view stem) const;

  // "{folder}/{stem}.json"; "no config directory" without a folder.
  Result<std::filesystem::path> preset_path(std::string_view stem) const;
  // Writes the preset under a stored entry's stem, or under a stem whose file does not
  // exist yet.
  Status save_preset(std::string_view stem, const Preset& preset);
  // Stamps `created` when it is 0, stores under a free stem; returns the stem.
  Result<std::string> add_preset(Preset preset);
  // Takes the preset out of the folder with `remove` (the file is deleted by default).
  Status delete_preset(std::string_view stem,
                       const std::function<Status(const std::filesystem::path&)>& remove = nullptr);
  Status export_preset(std::string_view stem, const std::filesystem::path& destination) const;
  Result<std::string> import_preset(const std::filesystem::path& source);
  Result<std::string> rename_preset(std::string_view stem, std::string_view name);
  Result<std::string> duplicate_preset(std::string_view stem);
  Status set_preset_modules(std::string_view stem, Look look);
  Status update_preset(std::string_view stem, Look look, PresetColour colour, Mode mode);

 private:
  struct NotStarted {};
  struct Watching {
    std::unique_ptr<FolderWatcher> watcher;
    Receiver<FolderNotification> notifications;
  };
  struct GaveUp {};

  explicit PresetStore(std::optional<std::filesystem::path> folder) : folder_(std::move(folder)) {}
  PresetEntry* find_mut(std::string_view stem);
  void sort_entries();
  std::string free_stem(std::string_view name, std::optional<std::string_view> renaming) const;
  void start_watcher();

  std::optional<std::filesystem::path> folder_;
  std::vector<PresetEntry> entries_;
  std::optional<std::string> status_;
  std::variant<NotStarted, Watching, GaveUp> watcher_;
};

// The first entry whose preset is named exactly `name`; none when no preset has it.
const PresetEntry* find_by_name(std::span<const PresetEntry> entries, std::string_view name);

// Milliseconds since the Unix epoch; 0 for a clock set before it.
std::uint64_t now_ms();

}  // namespace talvane::presets
