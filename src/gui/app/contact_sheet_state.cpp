/*
 * Keeps the catalogue, the folder sheet and the entry for an open picture outside that folder in
 * step with one another. Opening a folder or a picture starts a scan that works against the
 * catalogue, and replacing either one first tells the old scan to stop. Lookups by path try the
 * sheet before the lone entry, so a listed picture has a single place for its look. Without a
 * catalogue neither kind of entry is created.
 */
#include "app/contact_sheet_state.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "app/picture_files.hpp"
#include "logging/logging.hpp"

namespace talvane::app {

namespace {

const std::shared_ptr<spdlog::logger>& log() {
  static const auto logger = logging::logger("talvane::app");
  return logger;
}

}  // namespace

void ContactSheetState::open_catalogue() {
  auto opened = catalogue::Catalogue::open();
  catalogue = std::move(opened.catalogue);
  catalogue_notice = std::move(opened.notice);
  // The wake may have been given before any catalogue existed, so it is handed over on each
  // successful opening.
  if (catalogue) catalogue->on_notices_changed(notices_wake);
  if (catalogue) writer = std::make_unique<catalogue::CatalogueWriter>(catalogue);
}

void ContactSheetState::wake_on_notices(std::function<void()> wake) {
  notices_wake = std::move(wake);
  if (catalogue) catalogue->on_notices_changed(notices_wake);
}

std::vector<std::string> ContactSheetState::catalogue_state() const {
  if (!catalogue)
    return {fmt::format("No catalogue: {}", catalogue_notice.value_or("the catalogue could not be opened")),
            "Ratings, looks and the contact sheet wait for it; it is tried again when a folder opens."};
  return catalogue->notices();
}

void ContactSheetState::show_folder(const std::filesystem::path& folder) {
  // A catalogue another program held at the start may be free by now.
  if (!catalogue) open_catalogue();
  if (!catalogue) return;
  auto listing = open_folder(folder);
  if (!listing) {
    log()->warn("{}: {}", folder.string(), listing.error().message());
    return;
  }
  // The old scan is only asked to stop through its shared flag; it is not waited for.
  if (sheet && sheet->scan.cancel) sheet->scan.cancel->store(true);
  std::vector<std::filesystem::path> paths;
  // The paths are copied out before `listing->files` is moved into the sheet.
  for (const sheet::SheetEntry& e : listing->files) paths.push_back(e.path);
  sheet = FolderSheet{{std::move(listing->folder), std::move(listing->files), std::move(listing->folders)},
                      sheet::spawn_sheet_scan(std::move(paths), catalogue), false};
  sheet_thumbs.attach_catalogue(catalogue);
  sheet_view.folder_changed();
}

namespace {

bool lists(const std::vector<sheet::SheetEntry>& entries, const std::filesystem::path& path) {
  return std::any_of(entries.begin(), entries.end(),
                     [&](const sheet::SheetEntry& e) { return sheet::same_path(e.path, path); });
}

}  // namespace

// The previous lone entry goes in either case, even when the new picture is listed, so at most one
// exists.
void ContactSheetState::track_unlisted(const std::filesystem::path& path) {
  if (lone && lone->scan.cancel) lone->scan.cancel->store(true);
  lone.reset();
  if (!catalogue || (sheet && lists(sheet->entries, path))) return;
  lone = LoneEntry{{sheet::SheetEntry{path}}, sheet::spawn_sheet_scan({path}, catalogue), false};
}

std::vector<sheet::SheetEntry>* ContactSheetState::entries_holding(const std::filesystem::path& path) {
  if (sheet && lists(sheet->entries, path)) return &sheet->entries;
  if (lone && lists(lone->entries, path)) return &lone->entries;
  return nullptr;
}

// With neither a listing nor a lone entry there is no scan to wait for, so the answer is true.
bool ContactSheetState::scan_finished_for(const std::filesystem::path& path) {
  if (sheet && lists(sheet->entries, path)) return sheet->scan_finished;
  return !lone || lone->scan_finished;
}

// An entry left unscanned by a scan that has ended holds nothing up; both conditions must be open
// for it to count.
bool ContactSheetState::settling() const {
  if (lone && !lone->scan_finished && !lone->entries.front().scanned) return true;
  if (!sheet) return false;
  if (sheet_thumbs.pending() > 0) return true;
  return !sheet->scan_finished && std::any_of(sheet->entries.begin(), sheet->entries.end(),
                                              [](const sheet::SheetEntry& e) { return !e.scanned; });
}

}  // namespace talvane::app
