/*
 * Keeps the presets of one folder as a sorted vector in memory and carries edits through to their
 * `{stem}.json` files. New, imported and duplicated presets all go through add_preset, which picks
 * a free stem, writes the file with save_preset and only then adds the entry. reload rebuilds the
 * vector from disk, so a pointer from find holds only until the entries next change. watch starts
 * a folder watcher on its first call with a folder and later turns its notifications into a
 * reload.
 */
#include "presets/preset_store.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "json/utf8.hpp"
#include "logging/logging.hpp"
#include "settings/settings.hpp"

namespace talvane::presets {

namespace fs = std::filesystem;

namespace {

// Creates the folder and the missing ones above it, private to the user like the
// configuration folder that holds them.
Status create_folders(const fs::path& folder) {
  if (Status made = settings::create_private_folders(folder); !made)
    return fail(fmt::format("{}: {}", folder.string(), made.error()));
  return {};
}

// Something stands at `path` (a dangling link included).
bool occupied(const fs::path& path) {
  struct stat st {};
  // Any failure of lstat counts as free, a missing folder included, so the first preset can be
  // named before the folder exists.
  return ::lstat(path.c_str(), &st) == 0;
}

// One file name in the folder: "{stem}.json" with no separator in it.
bool is_file_stem(std::string_view stem) {
  // A slash would lead into another folder, and a NUL would end the path early in the C calls.
  return !stem.empty() && stem.find('/') == std::string_view::npos && stem.find('\0') == std::string_view::npos;
}

std::string no_preset(std::string_view stem) { return fmt::format("no preset named {}", stem); }

}  // namespace

std::uint64_t now_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  // A negative count cast to unsigned would wrap to a huge value and sort the preset after the
  // others.
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

PresetStore PresetStore::open() {
  std::optional<fs::path> folder;
  if (const std::optional<fs::path> config = settings::config_dir()) folder = *config / "presets";
  return open_at(std::move(folder));
}

PresetStore PresetStore::open_at(std::optional<fs::path> folder) {
  PresetStore store(std::move(folder));
  store.reload();
  return store;
}

const PresetEntry* PresetStore::find(std::string_view stem) const {
  for (const PresetEntry& e : entries_)
    if (e.stem == stem) return &e;
  return nullptr;
}

PresetEntry* PresetStore::find_mut(std::string_view stem) {
  // The const_cast takes back only the const that as_const added to pick the const search;
  // entries_ is not const in this method.
  return const_cast<PresetEntry*>(std::as_const(*this).find(stem));
}

void PresetStore::sort_entries() {
  std::ranges::stable_sort(entries_, [](const PresetEntry& a, const PresetEntry& b) {
    // Equal times fall back to the stem, so the order does not depend on how the directory happens
    // to list its files.
    if (a.preset.created != b.preset.created) return a.preset.created < b.preset.created;
    return a.stem < b.stem;
  });
}

std::string PresetStore::free_stem(std::string_view name, std::optional<std::string_view> renaming) const {
  return unique_preset_stem(entries_, name, renaming, [this](std::string_view candidate) {
    // Looks at the disk as well as the entries: a file that reload could not read has no entry,
    // yet its name is taken.
    return folder_ && occupied(*folder_ / fmt::format("{}.json", candidate));
  });
}

Result<fs::path> PresetStore::preset_path(std::string_view stem) const {
  if (!folder_) return fail("no config directory");
  return *folder_ / fmt::format("{}.json", stem);
}

Status PresetStore::save_preset(std::string_view stem, const Preset& preset) {
  Result<fs::path> path = preset_path(stem);
  if (!path) return fail(path.error());
  if (!is_file_stem(stem)) return fail(no_preset(stem));
  // A stored stem may be written over; a new one must not hit an existing file, which fails here
  // with the system's "file exists" text.
  if (!find(stem) && occupied(*path)) return fail(fmt::format("{}: {}", path->string(), std::strerror(EEXIST)));
  if (Status made = create_folders(*folder_); !made) return made;
  return Preset::write(*path, preset, AtLink::Replace);
}

Result<std::string> PresetStore::add_preset(Preset preset) {
  if (preset.created == 0) preset.created = now_ms();
  std::string stem = free_stem(preset.name, std::nullopt);
  if (Status saved = save_preset(stem, preset); !saved) return fail(saved.error());
  // Reached only after the file is written, so a failed save leaves the entries as they were.
  entries_.push_back(PresetEntry{stem, std::move(preset)});
  sort_entries();
  return stem;
}

Status PresetStore::delete_preset(std::string_view stem, const std::function<Status(const fs::path&)>& remove) {
  Result<fs::path> path = preset_path(stem);
  if (!path) return fail(path.error());
  if (!find(stem)) return fail(no_preset(stem));
  if (remove) {
    if (Status removed = remove(*path); !removed) return removed;
  } else {
    std::error_code ec;
    // fs::remove returns false without an error when the file is already gone; that case is
    // reported as ENOENT, and the entry stays.
    if (!fs::remove(*path, ec) || ec)
      return fail(fmt::format("{}: {}", path->string(), ec ? ec.message() : std::string(std::strerror(ENOENT))));
  }
  std::erase_if(entries_, [&](const PresetEntry& e) { return e.stem == stem; });
  return {};
}

Status PresetStore::export_preset(std::string_view stem, const fs::path& destination) const {
  const PresetEntry* entry = find(stem);
  if (!entry) return fail(no_preset(stem));
  // Writes the preset as held in memory; the stored file is not read again.
  return Preset::write(destination, entry->preset);
}

Result<std::string> PresetStore::import_preset(const fs::path& source) {
  Result<Preset> read = Preset::read(source);
  if (!read) return fail(read.error());
  Preset preset = std::move(*read);
  if (trim_white_space(preset.name).empty()) {
    const std::string file_stem = source.has_filename() ? source.stem().string() : std::string();
    // A blank name falls back to the file's: "warm.json" gives "warm". A file name that is not
    // valid UTF-8 gives "Imported".
    preset.name = file_stem.empty() || json::utf8_error(file_stem) ? std::string("Imported") : file_stem;
  }
  // The time of import replaces the one in the file, so the preset sorts as a new one.
  preset.created = now_ms();
  return add_preset(std::move(preset));
}

Result<std::string> PresetStore::rename_preset(std::string_view stem, std::string_view name) {
  PresetEntry* entry = find_mut(stem);
  if (!entry) return fail(no_preset(stem));
  const std::string old_stem = entry->stem;
  std::string new_stem = free_stem(name, old_stem);
  entry->preset.name = std::string(name);
  const Preset copy = entry->preset;
  // The new file is written before the old one is removed, so a failed write still leaves the old
  // file in place.
  if (Status saved = save_preset(new_stem, copy); !saved) return fail(saved.error());
  if (new_stem != old_stem) {
    if (Result<fs::path> old_path = preset_path(old_stem)) {
      std::error_code ignored;
      fs::remove(*old_path, ignored);
    }
    find_mut(old_stem)->stem = new_stem;
  }
  // The stem breaks ties between equal times, so a rename can move the entry.
  sort_entries();
  return new_stem;
}

Result<std::string> PresetStore::duplicate_preset(std::string_view stem) {
  const PresetEntry* entry = find(stem);
  if (!entry) return fail(no_preset(stem));
  Preset copy{fmt::format("{} copy", entry->preset.name), entry->preset.colour, now_ms(), entry->preset.mode,
              entry->preset.modules};
  return add_preset(std::move(copy));
}

Status PresetStore::set_preset_modules(std::string_view stem, Look look) {
  PresetEntry* entry = find_mut(stem);
  if (!entry) return fail(no_preset(stem));
  entry->preset.modules = std::move(look);
  const Preset copy = entry->preset;
  return save_preset(stem, copy);
}

Status PresetStore::update_preset(std::string_view stem, Look look, PresetColour colour, Mode mode) {
  PresetEntry* entry = find_mut(stem);
  if (!entry) return fail(no_preset(stem));
  entry->preset.colour = colour;
  entry->preset.mode = mode;
  // Colour and mode are already set on the entry, so this one write stores all three changes.
  return set_preset_modules(stem, std::move(look));
}

void PresetStore::reload() {
  entries_.clear();
  status_.reset();
  if (!folder_) {
    status_ = "no config directory";
    return;
  }
  std::error_code ec;
  fs::directory_iterator it(*folder_, ec);
  if (ec) {
    // A folder that does not exist yet only means no presets, so it sets no status.
    if (ec != std::errc::no_such_file_or_directory) status_ = fmt::format("{}: {}", folder_->string(), ec.message());
    return;
  }
  std::size_t failures = 0;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path& path = it->path();
    if (path.extension() != ".json") continue;
    const std::string stem = path.stem().string();
    // Skipped without counting as a failure, unlike a file whose contents do not read.
    if (json::utf8_error(stem)) continue;
    Result<Preset> preset = Preset::read(path);
    if (preset) {
      entries_.push_back(PresetEntry{stem, std::move(*preset)});
    } else {
      ++failures;
      logging::logger("talvane::presets")->warn("the preset {} could not be read: {}", path.string(), preset.error());
    }
  }
  if (failures > 0)
    status_ = fmt::format("{} preset file{} could not be read", failures, failures == 1 ? "" : "s");
  sort_entries();
}

void PresetStore::start_watcher() {
  auto give_up = [this](const std::string& why) {
    status_ = fmt::format("presets are not being watched ({})", why);
    // GaveUp keeps watch from trying again on every frame. The reason stays in status_, which
    // reload also resets.
    watcher_ = GaveUp{};
  };
  // The folder has to exist before it can be watched. The caller has checked that folder_ is set.
  if (Status made = create_folders(*folder_); !made) return give_up(made.error());
  auto [sender, receiver] = channel<FolderNotification>();
  Result<std::unique_ptr<FolderWatcher>> watcher = FolderWatcher::create(std::move(sender));
  if (!watcher) return give_up(watcher.error());
  if (Status watched = (*watcher)->watch(*folder_); !watched)
    return give_up(fmt::format("{}: {}", folder_->string(), watched.error()));
  watcher_ = Watching{std::move(*watcher), std::move(receiver)};
}

void PresetStore::watch() {
  if (std::holds_alternative<NotStarted>(watcher_)) {
    if (!folder_) return;
    start_watcher();
  }
  auto* watching = std::get_if<Watching>(&watcher_);
  if (!watching) return;
  bool notified = false;
  // Empties the queue first, so a burst of, say, five notifications costs one reload.
  for (;;) {
    auto [state, notification] = watching->notifications.try_recv();
    if (state != TryRecv::Value) break;
    notified = true;
  }
  if (notified) reload();
}

const PresetEntry* find_by_name(std::span<const PresetEntry> entries, std::string_view name) {
  // Names need not be unique: the first match wins, which among the store's sorted entries is the
  // one with the earliest `created`.
  const auto it =
      std::ranges::find(entries, name, [](const PresetEntry& e) -> const std::string& { return e.preset.name; });
  return it != entries.end() ? &*it : nullptr;
}

}  // namespace talvane::presets
