// The contact sheet's actions: opening pictures and folders, ratings and looks (queued
// for the catalogue's writer, so a frame never waits on the store), the trash and the
// batch export.
#include <algorithm>

#include <fmt/format.h>

#include "app/app.hpp"
#include "logging/logging.hpp"
#include "sidebar/contact_sheet/draw/sheet_draw.hpp"
#include "sidebar/presets_panel/draw/palette.hpp"
#include "sidebar/text/text_layout.hpp"
#include "sidebar/theme/tokens.hpp"
#include "sidebar/widgets/common.hpp"

namespace talvane::app {

namespace cs = sidebar::contact_sheet;

namespace {

auto log() { return logging::logger("talvane::app"); }

// The listed indices that name a scanned entry, ascending and once each.
std::vector<std::size_t> scanned_indices(const FolderSheet& sheet, std::vector<std::size_t> indices) {
  std::erase_if(indices, [&](std::size_t i) { return i >= sheet.entries.size() || !sheet.entries[i].scanned; });
  std::sort(indices.begin(), indices.end());
  indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
  return indices;
}

}  // namespace

void App::apply_sheet_action(const cs::SheetAction& action) {
  // Rating and look changes of scanned entries: mirrored in the sheet at once and queued
  // for the writer, which keeps the fields an update does not carry as stored.
  auto change = [&](const std::vector<std::size_t>& listed, auto&& edit) {
    if (!sheet_state_.sheet || !sheet_state_.writer) return;
    for (const std::size_t i : scanned_indices(*sheet_state_.sheet, listed)) {
      sheet::SheetEntry& e = sheet_state_.sheet->entries[i];
      catalogue::FrameChanges changes;
      edit(e, changes);
      if (!changes.changes_frame()) continue;
      sheet::share_with_copies(sheet_state_.sheet->entries, i);
      sheet_state_.writer->send(catalogue::FrameUpdate{e.id, std::move(changes)});
    }
  };
  // The open picture takes a pasted or cleared look at once when it, or a copy of it, is
  // among the entries.
  auto sync_current_look = [&](const std::vector<std::size_t>& listed) {
    if (!sheet_state_.sheet || !loaded_picture_.current_path) return;
    const auto& entries = sheet_state_.sheet->entries;
    const auto open = std::find_if(entries.begin(), entries.end(), [&](const sheet::SheetEntry& e) {
      return sheet::same_path(e.path, *loaded_picture_.current_path);
    });
    if (open == entries.end() || !open->scanned) return;
    for (const std::size_t i : scanned_indices(*sheet_state_.sheet, listed))
      if (entries[i].id == open->id) {
        look_state_.pending_look = open->look.value_or(presets::Look{});
        look_state_.pending_look_opens = false;
      }
  };
  auto paths_of = [&](const std::vector<std::size_t>& listed) {
    std::vector<std::filesystem::path> paths;
    for (const std::size_t i : scanned_indices(*sheet_state_.sheet, listed))
      paths.push_back(sheet_state_.sheet->entries[i].path);
    return paths;
  };

  std::visit(
      [&]<class A>(const A& a) {
        if constexpr (std::is_same_v<A, cs::action::Open>) {
          if (!sheet_state_.sheet || scanned_indices(*sheet_state_.sheet, {a.index}).empty()) return;
          sheet_state_.sheet_view.expanded = false;
          const sheet::SheetEntry entry = sheet_state_.sheet->entries[a.index];
          open_frame(entry.path);
          // The look travels with the entry; the catalogue is not asked for it again.
          look_state_.pending_look = entry.look.value_or(presets::Look{});
          look_state_.pending_look_opens = true;
          look_state_.look_exchange.look_taken();
        } else if constexpr (std::is_same_v<A, cs::action::OpenFolder>) {
          sheet_state_.show_folder(a.path);
        } else if constexpr (std::is_same_v<A, cs::action::OpenParent>) {
          if (sheet_state_.sheet && sheet_state_.sheet->path.has_parent_path() &&
              sheet_state_.sheet->path.parent_path() != sheet_state_.sheet->path)
            sheet_state_.show_folder(sheet_state_.sheet->path.parent_path());
        } else if constexpr (std::is_same_v<A, cs::action::Rate>) {
          const auto rating = static_cast<catalogue::Rating>(std::min<std::uint8_t>(a.stars, 5));
          change(a.indices, [&](sheet::SheetEntry& e, catalogue::FrameChanges& c) {
            if (e.rating == rating) return;
            e.rating = rating;
            c.rating = rating;
          });
        } else if constexpr (std::is_same_v<A, cs::action::PasteLook>) {
          const std::optional<presets::Look> look =
              sheet_state_.look_clipboard ? sheet_state_.look_clipboard : look_to_store();
          change(a.indices, [&](sheet::SheetEntry& e, catalogue::FrameChanges& c) {
            if (e.look == look) return;
            e.look = look;
            c.look = look;
          });
          sync_current_look(a.indices);
        } else if constexpr (std::is_same_v<A, cs::action::ClearLook>) {
          change(a.indices, [&](sheet::SheetEntry& e, catalogue::FrameChanges& c) {
            if (!e.look) return;
            e.look.reset();
            c.look = std::optional<presets::Look>();
          });
          sync_current_look(a.indices);
        } else if constexpr (std::is_same_v<A, cs::action::CopyLook>) {
          sheet_state_.look_clipboard.reset();
          if (sheet_state_.sheet && a.index < sheet_state_.sheet->entries.size() &&
              sheet_state_.sheet->entries[a.index].scanned)
            sheet_state_.look_clipboard = sheet_state_.sheet->entries[a.index].look;
        } else if constexpr (std::is_same_v<A, cs::action::Trash>) {
          if (!sheet_state_.sheet) return;
          const std::vector<std::filesystem::path> paths = paths_of(a.indices);
          if (paths.empty()) return;
          const std::vector<util::TrashFailure> failures = services_.move_to_trash(paths);
          for (const util::TrashFailure& f : failures)
            log()->warn("could not move the frames to the trash: {}: {}", f.path.string(), f.error);
          // Nothing went: the sheet, its selection and the open picture stay as they are.
          if (failures.size() == paths.size()) return;
          // An open picture that went to the trash has no file to save or reload.
          if (loaded_picture_.current_path && std::any_of(paths.begin(), paths.end(), [&](const auto& p) {
                return sheet::same_path(p, *loaded_picture_.current_path) &&
                       std::none_of(failures.begin(), failures.end(),
                                    [&](const util::TrashFailure& f) { return sheet::same_path(f.path, p); });
              }))
            loaded_picture_.current_path.reset();
          sheet_state_.show_folder(std::filesystem::path(sheet_state_.sheet->path));
        } else if constexpr (std::is_same_v<A, cs::action::Export>) {
          // Queued while a picture loads too: the batch starts once the load has ended.
          if (jobs_.export_job || jobs_.export_queue || !sheet_state_.sheet) return;
          std::vector<std::filesystem::path> paths = paths_of(a.indices);
          if (paths.empty()) return;
          const std::uint64_t total = paths.size();
          jobs_.export_queue = ExportQueue{std::move(paths), total, 0};
        }
      },
      action);
}

void App::launch_sheet_action() {
  if (!sheet_state_.pending_sheet_action || !sheet_state_.sheet || !sheet_state_.sheet->scan_finished) return;
  const ContactSheetState::PendingSheetAction pending = *std::exchange(sheet_state_.pending_sheet_action, std::nullopt);
  const std::vector<std::size_t>& listed = pending.selection;
  // The selection holds the listed entries the sheet has; the actions take the list as it
  // was given, and skip what names no scanned entry.
  const std::size_t count = sheet_state_.sheet->entries.size();
  std::set<std::size_t>& selection = sheet_state_.sheet_view.selection;
  selection.clear();
  for (const std::size_t i : listed)
    if (i < count) selection.insert(i);
  switch (pending.action) {
    case main::kSheetMenu:
      if (!sheet_state_.drawn_entries.empty())
        sheet_state_.sheet_view.menu.emplace(sheet_state_.drawn_entries.front(), cs::SheetRect{});
      else if (const auto first = std::ranges::find_if(listed, [&](std::size_t i) { return i < count; });
               first != listed.end())
        sheet_state_.sheet_view.menu.emplace(*first, cs::SheetRect{});
      return;
    case main::kSheetLens:
      sheet_state_.lens_list_stale = true;
      return;
    case main::kSheetClear:
      apply_sheet_action(cs::action::ClearLook{listed});
      return;
    case main::kSheetOpen:
      if (!listed.empty()) apply_sheet_action(cs::action::Open{listed.front()});
      return;
    case main::kSheetPaste:
      apply_sheet_action(cs::action::PasteLook{listed});
      return;
    case main::kSheetTrash:
      apply_sheet_action(cs::action::Trash{listed});
      selection.clear();
      return;
    case main::kSheetExport:
      apply_sheet_action(cs::action::Export{listed});
      return;
    default:
      if (pending.action <= 5) apply_sheet_action(cs::action::Rate{listed, pending.action});
      return;
  }
}

std::optional<App::NoticeCard> App::catalogue_state_card(kit::Ui& ui, float width) const {
  const std::vector<std::string> lines = sheet_state_.catalogue_state();
  if (lines.empty()) return std::nullopt;
  using sidebar::theme::Fonts;
  const float pad = sidebar::theme::metric(&sidebar::theme::Metrics::row_gap);
  const kit::FontId font = kit::FontId::proportional(sidebar::theme::font(&Fonts::note));
  NoticeCard card{{}, pad};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const kit::Color32 ink = i == 0 ? sidebar::presets_panel::draw::error_ink() : sidebar::text::muted_ink();
    card.lines.push_back(ui.ctx().layout(kit::LayoutJob::single(lines[i], font, ink, width - 2.0f * pad)));
    card.height += card.lines.back()->size().y + pad;
  }
  return card;
}

namespace {

void draw_notice_card(kit::Ui& ui, const std::vector<std::shared_ptr<const kit::Galley>>& lines, kit::Rect card, float radius, kit::Color32 fill) {
  if (card.height() <= 0.0f) return;
  const float pad = sidebar::theme::metric(&sidebar::theme::Metrics::row_gap);
  ui.painter().rect_filled(card, kit::CornerRadius::same(radius), fill);
  float y = card.min.y + pad;
  const kit::Painter clipped = ui.painter().with_clip_rect(card.intersect(ui.clip_rect()));
  for (const auto& g : lines) {
    clipped.galley({card.min.x + pad, y}, *g);
    y += g->size().y + pad;
  }
}

}  // namespace

std::optional<cs::SheetAction> App::contact_sheet_ui(kit::Ui& ui, kit::Rect rect, float radius) {
  if (rect.height() <= 0.0f) return std::nullopt;
  // Without a sheet the card takes the sheet's place. With one it lies below the cells, in
  // room taken from the foot of the sheet, so that the cells stay where they are under the
  // pointer when the catalogue's trouble begins or ends.
  if (!sheet_state_.sheet) {
    if (const auto notices = catalogue_state_card(ui, rect.width()))
      draw_notice_card(ui, notices->lines, rect, radius, sidebar::widgets::gray_by_palette(0xff, 0x17));
    return std::nullopt;
  }
  const sidebar::theme::Metrics m = sidebar::theme::TOKENS.read().metric;
  const std::optional<NoticeCard> notices = catalogue_state_card(ui, rect.width() - 2.0f * m.card_pad);
  cs::Show show;
  if (notices) show.notice_h = notices->height + m.row_gap;
  if (loaded_picture_.current_path) {
    const auto& entries = sheet_state_.sheet->entries;
    const auto it = std::find_if(entries.begin(), entries.end(), [&](const sheet::SheetEntry& e) {
      return sheet::same_path(e.path, *loaded_picture_.current_path);
    });
    if (it != entries.end()) show.current = static_cast<std::size_t>(it - entries.begin());
  }
  show.sheet = &*sheet_state_.sheet;
  show.view = &sheet_state_.sheet_view;
  show.tiles = &sheet_state_.sheet_thumbs;
  show.visible = &sheet_state_.drawn_entries;
  show.radius = radius;
  show.fill = sidebar::widgets::gray_by_palette(0xff, 0x17);
  show.mode = sheet_state_.sheet->folders.empty() ? 0 : 1;
  std::optional<cs::SheetAction> from_panel = cs::panel(ui, rect, show);
  if (notices) {
    const kit::Rect band = show.notice_band;
    draw_notice_card(ui, notices->lines, {{band.min.x, band.min.y + m.row_gap}, band.max}, m.sheet_picture_r,
                     sidebar::widgets::gray_by_palette(0xf8, 0x13));
  }
  sheet_state_.lens_list_stale = false;
  std::optional<cs::SheetAction> from_menu = cs::show_menu(ui, rect, show, sheet_state_.look_clipboard.has_value());
  return from_menu ? std::move(from_menu) : std::move(from_panel);
}

void App::sheet_panel(kit::Ui& ui, kit::Rect rect, float radius) {
  if (auto a = contact_sheet_ui(ui, rect, radius)) sheet_state_.frame_sheet_action = std::move(a);
}

void App::sheet_layer(kit::Ui& ui, kit::Rect rect) {
  ui.painter().rect_filled(rect, {}, window_background());
  const kit::Rect snapped{{kit::round_to_32nd(rect.min.x), kit::round_to_32nd(rect.min.y)},
                          {kit::round_to_32nd(rect.max.x), kit::round_to_32nd(rect.max.y)}};
  kit::Ui region = ui.child(snapped, kit::Layout::top_down());
  region.set_clip_rect(snapped.intersect(ui.clip_rect()));
  const float gap = sidebar::theme::metric(&sidebar::theme::Metrics::row_gap);
  sheet_state_.frame_sheet_action = contact_sheet_ui(
      region, snapped.expand(-gap), sidebar::theme::metric(&sidebar::theme::Metrics::sheet_radius_alone));
}

void App::sheet_frame(kit::Context& ctx) {
  if (auto a = std::exchange(sheet_state_.frame_sheet_action, std::nullopt)) apply_sheet_action(*a);
  catalogue_exchange(ctx);
  // The scans' results, and the launch's action once the folder's scan is complete, come
  // before the thumbnails, so that entries scanned in this frame get their tiles asked for.
  bool arrived = false;
  if (sheet_state_.sheet && !sheet_state_.sheet->scan_finished)
    arrived = sheet::drain_scan(sheet_state_.sheet->scan.results, sheet_state_.sheet->entries,
                                &sheet_state_.sheet->scan_finished);
  if (LoneEntry* lone = sheet_state_.lone ? &*sheet_state_.lone : nullptr; lone && !lone->scan_finished) {
    sheet::drain_scan(lone->scan.results, lone->entries, &lone->scan_finished);
    if (!lone->scan_finished) ctx.request_repaint();
  }
  launch_sheet_action();
  if (!sheet_state_.sheet) return;
  sheet_state_.sheet_thumbs.set_device(look_state_.look.params.performance.gpu);
  sheet_state_.sheet_thumbs.set_current(loaded_picture_.current_path);
  // The open picture's tile is rendered from the picture the viewport developed, once it
  // has settled: no load under way and no look waiting.
  std::optional<sheet_thumbs::OpenPicture> open;
  if (!loaded_picture_.load_in_flight() && !look_state_.pending_look && loaded_picture_.current_path &&
      loaded_picture_.develop) {
    if (sheet_state_.sheet_tile_source_of.lock() != loaded_picture_.develop) {
      sheet_state_.sheet_tile_source = imageload::at_resolution(
          loaded_picture_.develop, look_state_.look.params.input.resolution_mode, settings::ResolutionMode::Sixteenth);
      sheet_state_.sheet_tile_source_of = loaded_picture_.develop;
    }
    open = sheet_thumbs::OpenPicture{*loaded_picture_.current_path,
                                     loaded_picture_.decode ? loaded_picture_.decode->white_balance : std::nullopt,
                                     sheet_state_.sheet_tile_source};
  }
  sheet_state_.sheet_thumbs.set_open(std::move(open));
  // Tiles on their way, tiles just uploaded, the open picture's tile waiting for its look
  // to hold still, and a scan still running each ask for the next frame.
  const bool more = sheet_state_.sheet_thumbs.update(ctx, *sheet_state_.sheet, sheet_state_.drawn_entries);
  if (more || arrived || !sheet_state_.sheet->scan_finished) ctx.request_repaint();
  if (sheet_state_.sheet_view.density != sidebar_.sheet_density) {
    sidebar_.sheet_density = sheet_state_.sheet_view.density;
    sidebar_.changed = true;
  }
}

}  // namespace talvane::app
