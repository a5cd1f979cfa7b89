#pragma once
// Keeps the live look of the opened picture and the catalogue in step, in two steps run
// late in every frame of the window, in this order:
//
// - Taking the stored look: once the folder scan has delivered the opened picture's
//   sheet entry, its stored look (an empty one when it has none) is applied as a whole
//   look. It replaces an edit made while the entry was still to come: until the entry
//   arrives nothing is compared with the catalogue, so nothing of that edit was saved.
// - Saving the live look: when no pointer button is held, no load is in flight and no
//   look waits to be applied, and the settings hash differs from the one last compared
//   for this picture, the live look is compared with the entry's; a different one goes
//   into the entry and its byte-identical copies and, as a look change only (the rating
//   stays as stored), to the catalogue writer.
//
// A picture none of the given entries holds is never taken from or saved to the
// catalogue; the window gives a picture the sheet does not list an entry of its own.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "sheet/entry.hpp"

namespace talvane::sheet {

// What the application hands the two steps in a frame.
struct LookExchangeFrame {
  bool pointer_held = false;  // any of the five buttons
  bool load_in_flight = false;
  bool look_waiting = false;  // a look waits to be applied
  std::optional<std::filesystem::path> current_picture;
  std::vector<SheetEntry>* sheet_entries = nullptr;  // none without a sheet
  std::function<std::uint64_t()> settings_hash;      // of the live settings
  std::function<std::optional<Look>()> current_look;  // none: nothing to store, or it did not read
  std::function<void(Look)> apply_whole_look;
  std::function<void(FrameId, std::optional<Look>)> send_look;  // empty without a catalogue writer
};

class LookExchange {
 public:
  // A picture has been opened (before its load finishes).
  void picture_opened(const std::filesystem::path& path);
  // The opened picture's stored look came by another way (with its sheet entry): the
  // catalogue is not asked for it.
  void look_taken();

  void take_stored_look(const LookExchangeFrame& frame);
  void save_live_look(const LookExchangeFrame& frame);

  // The opened picture while its stored look has not been taken.
  const std::optional<std::filesystem::path>& pending_path() const { return pending_catalogue_path_; }

 private:
  std::optional<std::filesystem::path> pending_catalogue_path_;
  std::optional<std::uint64_t> saved_look_hash_;
};

}  // namespace talvane::sheet
