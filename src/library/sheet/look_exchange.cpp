#include "sheet/look_exchange.hpp"

#include "logging/logging.hpp"

namespace talvane::sheet {

namespace {

SheetEntry* entry_for(const LookExchangeFrame& frame, const std::filesystem::path& path) {
  if (!frame.sheet_entries) return nullptr;
  for (SheetEntry& e : *frame.sheet_entries)
    if (same_path(e.path, path)) return &e;
  return nullptr;
}

}  // namespace

void LookExchange::picture_opened(const std::filesystem::path& path) {
  pending_catalogue_path_ = path;
  saved_look_hash_.reset();
}

void LookExchange::look_taken() { pending_catalogue_path_.reset(); }

void LookExchange::take_stored_look(const LookExchangeFrame& frame) {
  if (!pending_catalogue_path_ || frame.load_in_flight) return;
  if (!frame.current_picture || !same_path(*pending_catalogue_path_, *frame.current_picture)) {
    pending_catalogue_path_.reset();
    return;
  }
  const SheetEntry* entry = entry_for(frame, *frame.current_picture);
  if (!entry || !entry->scanned) return;
  pending_catalogue_path_.reset();
  // Nothing was compared with the catalogue for this picture yet, so nothing the user did
  // to it was saved: an edit made before the entry arrived gives way to the stored look
  // (saving it would have put the defaults and that edit in place of the whole look).
  if (saved_look_hash_) return;
  frame.apply_whole_look(entry->look.value_or(Look{}));
}

void LookExchange::save_live_look(const LookExchangeFrame& frame) {
  if (frame.pointer_held || frame.load_in_flight || frame.look_waiting) return;
  const std::uint64_t h = frame.settings_hash();
  if (saved_look_hash_ == h || !frame.current_picture) return;
  SheetEntry* entry = entry_for(frame, *frame.current_picture);
  if (!entry || !entry->scanned) return;
  std::optional<Look> live = frame.current_look();
  saved_look_hash_ = h;
  if (live == entry->look) return;
  logging::logger("talvane::app")
      ->debug("look saved for {}: {} modules", frame.current_picture->string(), live ? live->size() : 0);
  entry->look = live;
  share_with_copies(*frame.sheet_entries, static_cast<std::size_t>(entry - frame.sheet_entries->data()));
  if (frame.send_look) frame.send_look(entry->id, std::move(live));
}

}  // namespace talvane::sheet
