// The central viewport: the view (fit, wheel and key zoom anchored under the pointer,
// pan, double click), the picture with its ISO border, cross-fade and detail tiles, the
// crop tool, the eyedroppers' circles and clicks, the mask overlay and the zoom readout;
// the drop overlay and the cards of a picture that did not open and of a preset overwrite.
#include <cmath>

#include "app/app.hpp"
#include "app/viewport_cards.hpp"
#include "film_simulation/print/neutral_filters.hpp"
#include "sidebar/panel/draw/empty_viewport.hpp"
#include "ui/kit/focus.hpp"
#include "ui/kit/panels.hpp"

namespace talvane::app {

namespace {

using kit::Rect;
using kit::Vec2;

// Premultiplied colour: black keeps zero in its channels and alpha 140 of 255 hides about 55% of
// what lies beneath. kFaintWhite below is premultiplied too, so its four equal values mean pure
// white at about 78%, not grey.
constexpr kit::Color32 kShade = kit::Color32::from_rgba_premultiplied(0, 0, 0, 140);
constexpr kit::Color32 kFaintWhite = kit::Color32::from_rgba_premultiplied(200, 200, 200, 200);

// Sizes become floats because the layout works in fractions and scales; whole numbers would
// truncate in the divisions that follow.
Vec2 size_of(std::uint32_t w, std::uint32_t h) { return {static_cast<float>(w), static_cast<float>(h)}; }

// The tile's part of the frame on screen, and its window of the tile's texture.
std::pair<Rect, Rect> tile_placement(const TileKey& k, Rect draw) {
  // Entries are read in pairs: texture origin, texture size, region origin, region size, frame
  // origin, frame size. All are in the frame's pixels, so only differences and ratios matter
  // below.
  const auto f = [&](std::size_t i) { return static_cast<float>(k[i]); };
  // A: the texture's origin and size; C: the region shown; E: the frame it lies in.
  const Vec2 a{f(0), f(1)}, b{f(2), f(3)}, c{f(4), f(5)}, d{f(6), f(7)}, e{f(8), f(9)}, fr{f(10), f(11)};
  // On one axis: a 6000 pixel frame drawn 1200 points wide gives scale 0.2, so a region starting
  // 1000 pixels into the frame lands 200 points right of `draw.min`.
  const Vec2 scale{draw.width() / fr.x, draw.height() / fr.y};
  const Vec2 min{draw.min.x + (c.x - e.x) * scale.x, draw.min.y + (c.y - e.y) * scale.y};
  const Rect screen = Rect::from_min_size(min, {d.x * scale.x, d.y * scale.y});
  // The texture may reach past the region shown, so the window is cut out of it. With the texture
  // at 900 and 1200 wide, and the region at 1000 and 1000 wide, u runs from 100/1200 = 0.083 to
  // 1100/1200 = 0.917.
  const Rect uv{{(c.x - a.x) / b.x, (c.y - a.y) / b.y}, {(c.x - a.x + d.x) / b.x, (c.y - a.y + d.y) / b.y}};
  return {screen, uv};
}

// Over the whole window while files are dragged over it.
void drop_overlay(kit::Context& ctx) {
  const auto& hovered = ctx.hovered_files();
  if (hovered.empty()) return;
  const Rect screen = ctx.screen_rect();
  kit::foreground_area(ctx, "drop_overlay", screen, [&](kit::Ui& ui) {
    const kit::Painter& p = ui.painter();
    p.rect_filled(screen, {}, kit::Color32::from_rgba_premultiplied(0, 0, 0, 180));
    // The negative expansion pulls the frame 20 points in from the window's edge.
    p.rect_stroke(screen.expand(-20.0f), kit::CornerRadius::same(10),
                  kit::Stroke{3.0f, kit::Color32::from_rgb(100, 150, 255)}, kit::StrokeKind::Inside);
    const auto text =
        ctx.layout_no_wrap(std::string(drop_overlay_label(hovered)), kit::FontId::proportional(32.0f), kit::kWhite);
    p.galley(screen.center() - text->size() * 0.5f, *text);
  });
}

// What the viewport leaves out, bottom left: settings that did not read, a stock with no
// profile, a part of the picture's stored look that did not read, an export that failed.
void draw_notices(kit::Context& ctx, const kit::Painter& p, Rect area, const std::vector<std::string>& lines) {
  // `bottom` climbs as lines are placed, so the first line ends up lowest. From an area ending at
  // 800, a text 14 high gets a box from 762 to 784, and the next box ends at 756.
  float bottom = area.max.y - 16.0f;
  // Long notices wrap at this width. The floor of 120 keeps a narrow viewport from giving a tiny
  // or negative wrap width, at the price of running past the edge there.
  const float width = std::max(area.width() - 160.0f, 120.0f);
  for (const std::string& line : lines) {
    const auto text = ctx.layout(kit::LayoutJob::single(line, kit::FontId::proportional(12.0f), kFaintWhite, width));
    const Vec2 top_left{area.min.x + 16.0f, bottom - text->size().y - 8.0f};
    p.rect_filled(Rect::from_min_size(top_left, text->size() + Vec2{8.0f, 8.0f}), kit::CornerRadius::same(3), kShade);
    p.galley(top_left + Vec2{4.0f, 4.0f}, *text);
    bottom = top_left.y - 6.0f;
  }
}

}  // namespace

// One folder or supported file is enough for the inviting label, even among files that cannot be
// opened. Entries without a path are skipped, so a drag made up only of those gets the refusal.
std::string_view drop_overlay_label(const std::vector<kit::HoveredFile>& hovered) {
  for (const kit::HoveredFile& f : hovered) {
    if (!f.path) continue;
    std::error_code ec;
    // The error_code overload keeps a path that cannot be examined from throwing in the middle of
    // a frame; it then counts as no folder and is judged by is_supported alone.
    if (std::filesystem::is_directory(*f.path, ec) || is_supported(*f.path)) return "Drop to open";
  }
  return "Not a supported RAW file";
}

// Covers both stages before a picture can be shown: first the load itself, then the time when the
// file is developed but no viewport picture exists yet. The load in flight goes first, so its path
// wins over that of a file already developed. An open error ends the second stage.
std::optional<std::filesystem::path> App::opening_file() const {
  if (viewport_workers_.viewport_picture) return std::nullopt;
  if (loaded_picture_.load_in_flight()) return loaded_picture_.loading_path;
  if (loaded_picture_.develop && !loaded_picture_.open_error) return loaded_picture_.current_path;
  return std::nullopt;
}

// The order here is the order on screen from the bottom up, because draw_notices stacks each line
// above the one before.
std::vector<std::string> App::viewport_notices() const {
  std::vector<std::string> out;
  if (settings_notice_) out.push_back(*settings_notice_);
  if (loaded_picture_.film_profile_notice) out.push_back(*loaded_picture_.film_profile_notice);
  if (loaded_picture_.paper_profile_notice) out.push_back(*loaded_picture_.paper_profile_notice);
  if (auto unread = unread_look_notice()) out.push_back(std::move(*unread));
  if (jobs_.export_failure) out.push_back(*jobs_.export_failure);
  if (std::string filters = film_simulation::neutral_filter_notice(); !filters.empty())
    out.push_back(std::move(filters));
  return out;
}

// Lets a press beside the viewport go to the crop tool when a handle reaches out there. It relies
// on the rectangles and the id that viewport_panel stored when it last ran, and does nothing while
// a new box is being drawn, since that has no handles yet.
void App::claim_crop_handles(kit::Context& ctx) const {
  if (!crop_edit_.editing || crop_edit_.new_box || !viewport_rect_ || !picture_rect_) return;
  // A drag already held by another widget must keep its pointer; one held by the viewport itself
  // may go on.
  if (ctx.capture() && ctx.capture()->id != viewport_id_) return;
  const std::optional<Vec2> at = ctx.pointer().pos;
  if (!at) return;
  // A point on the viewport's right or bottom edge lies in the panel beyond it.
  const Rect& v = *viewport_rect_;
  const bool beside = at->x < v.min.x || at->x >= v.max.x || at->y < v.min.y || at->y >= v.max.y;
  if (beside && ui::crop_handle_reaches(crop_edit_.edit, *picture_rect_, v, *at)) ctx.claim_pointer(viewport_id_);
}

// Lays out and draws one frame of the viewport. Input changes the view first, then the picture's
// rectangle is worked out from it, and the tools measure the pointer against that rectangle, so
// what is drawn and what is clicked agree within the frame. Returns true only when the white
// balance eyedropper took a point.
bool App::viewport_panel(kit::Context& ctx) {
  const auto& viewing = look_state_.look.further.viewing;
  const kit::Color32 fill = viewing.enable_iso_viewing_conditions ? kit::Color32::from_gray(0x77) : window_background();
  // Kept to whole points from -128 to 127: 12.7 becomes 12 and 200 becomes 127. A negative margin
  // makes the area larger than the panel.
  const float margin = std::trunc(std::clamp(viewing.main_area_margin, -128.0f, 127.0f));
  bool picked = false;
  // The open-error card takes the whole viewport for the frame, the overlay included.
  const bool error_shown = loaded_picture_.open_error.has_value();
  kit::central_panel(ctx, fill, [&](kit::Ui& panel) {
    const Rect area = panel.available_rect().expand(-margin);
    viewport_rect_ = area;
    viewport_ppp_ = ctx.pixels_per_point();
    // Cleared until a picture is placed this frame; claim_crop_handles gives up without it, so a
    // rectangle from an earlier frame cannot attract the pointer.
    picture_rect_.reset();
    if (loaded_picture_.open_error) return;
    kit::Ui ui = panel.child(area, kit::Layout::top_down());
    const kit::Response r = ui.interact(area, ui.make_id("viewport"), kit::Sense::click_and_drag());
    viewport_id_ = r.id;
    // With nothing to show there is no view to move and no tool to run, but the notices are still
    // drawn, as they may explain why.
    if (!viewport_workers_.viewport_picture) {
      if (const auto opening = opening_file())
        sidebar::panel::opening_viewport_region(ui, opening->filename().string(), loaded_picture_.load_step);
      else
        sidebar::panel::empty_viewport_region(ui);
      draw_notices(ctx, ui.painter(), area, viewport_notices());
      return;
    }
    const kit::PointerFrame& in = ctx.pointer();
    const float ppp = ctx.pixels_per_point();

    // The frame: the developed picture, cropped unless the crop is being edited.
    Vec2 frame = size_of(viewport_workers_.viewport_picture->width, viewport_workers_.viewport_picture->height);
    // The developed size sets the frame whatever the size of the rendered picture, so zoom keeps
    // its meaning when a render of another size arrives. While the crop is edited the whole
    // picture is the frame, because the rectangle must be able to grow again.
    if (loaded_picture_.develop) {
      frame = size_of(loaded_picture_.develop->width(), loaded_picture_.develop->height());
      if (look_state_.look.params.crop && !crop_edit_.editing) {
        const auto& c = *look_state_.look.params.crop;
        const Extent e = Extent::from_crop({c.x, c.y, c.width, c.height}, loaded_picture_.develop->width(),
                                           loaded_picture_.develop->height());
        frame = size_of(e.width, e.height);
      }
    } else if (viewport_workers_.graded_image) {
      frame = size_of(viewport_workers_.graded_image->width, viewport_workers_.graded_image->height);
    }
    // A percentage turned into a fraction: 10 becomes 0.10. Zero when the ISO conditions are off,
    // which also skips the white border further down.
    const float border = viewing.enable_iso_viewing_conditions ? viewing.iso_border_percent / 100.0f : 0.0f;
    const float fit = ui::fit_scale(area.size(), frame.x, frame.y, border);

    // Applied on each frame while it is set, so zooming by wheel or key does not last beyond the
    // frame it happens in.
    if (view_.zoom_override) {
      view_.fit = false;
      view_.zoom = *view_.zoom_override;
    }
    // A view that has left fit without a usable zoom starts half as large again as the fit: a fit
    // of 0.2 gives 0.3, within the zoom limits.
    if (!view_.fit && view_.zoom <= 0.0f) view_.zoom = std::clamp(1.5f * fit, ui::kMinZoom, ui::kMaxZoom);

    // Horizontal scroll stands in when there is no vertical one, since some systems turn the wheel
    // sideways while Shift is held.
    const float wheel = in.scroll.y != 0.0f ? in.scroll.y : in.scroll.x;
    const bool shift = ctx.modifiers().shift;
    // Shift with the wheel is kept for the pick circle's radius while a pick is active; without
    // this test one notch would change both.
    if (wheel != 0.0f && r.hovered && !(pickers_.pick.active() && shift))
      ui::wheel_zoom(view_, wheel, in.pos, area, fit);
    // Not while a widget holds the keys (a text field, or one Tab has focused); a held Z
    // keeps zooming in, a held X steps out once.
    if (!pickers_.wb_eyedropper && !kit::keyboard_taken(ctx))
      ui::key_zoom(view_, ctx.key_pressed(kit::Key::Z, true), ctx.key_pressed(kit::Key::X), in.pos, area, fit);
    // A drag or double click means something else to the crop tool, and clicks belong to the
    // eyedroppers, so the view stays still under them. Wheel zoom is not blocked by this.
    const bool may_pan = !pickers_.wb_eyedropper && !crop_edit_.editing && !pickers_.pick.active();
    if (may_pan) ui::pan_drag(view_, r.drag_started, r.drag_stopped, r.press_origin, in.pos, view_.scale(fit));
    if (may_pan && r.double_clicked) ui::double_click_zoom(view_, in.pos, area, fit, ppp);

    // Read only after wheel, keys, drag and double click have had their turn, so the picture is
    // placed by this frame's view and not the last one's.
    const float z = view_.scale(fit);
    // Physical screen pixels per pixel of the frame: 2 pixels per point at a scale of 0.25 gives
    // 0.5.
    if (loaded_picture_.develop) display_density_ = ppp * z;
    const Rect picture = ui::picture_rect(view_, area, frame, z);
    picture_rect_ = picture;
    // The empty check comes first because fractions of a picture with no width or height mean
    // nothing. The two corners are stored as origin and size: 0.2 to 0.7 across becomes 0.2 with a
    // width of 0.5.
    if (loaded_picture_.develop && picture.width() > 0.0f && picture.height() > 0.0f) {
      const auto v = ui::visible_fractions(picture, ui.clip_rect());
      visible_region_ = std::array{v[0], v[1], v[2] - v[0], v[3] - v[1]};
    }
    // `draw` is where the texture and the tiles are painted, worked out from the shown picture's
    // own size and the frame's. The pointer, the crop tool and the mask keep to `picture`.
    const Rect draw = ui::draw_rect(
        picture, size_of(viewport_workers_.viewport_picture->width, viewport_workers_.viewport_picture->height), frame);
    const kit::Painter& p = ui.painter();
    if (border > 0.0f)
      p.rect_filled(picture.expand(std::min(picture.width(), picture.height()) * border), {}, kit::kWhite);

    kit::Color32 tint = kit::kWhite;
    // The previous picture is painted at full strength and the new one over it with rising alpha,
    // so the background does not show through halfway.
    if (viewport_workers_.fade_started) {
      // Clock can be held at an earlier time than the fade's start. A negative span would become a
      // huge number in the unsigned cast below, so it is cut to zero.
      const auto elapsed = std::max(Clock::now() - *viewport_workers_.fade_started, Clock::duration::zero());
      const auto ms =
          static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
      const auto alpha = ui::fade_alpha(ms, settings::fade_duration_ms(viewing.fade));
      // No alpha means the fade is over; dropping the previous picture here lets go of it as soon
      // as it is no longer painted.
      if (!alpha) {
        viewport_workers_.fade_started.reset();
        viewport_workers_.previous_picture.reset();
      } else {
        // Nothing else need wake the window during a fade, so each step asks for the next frame.
        ctx.request_repaint();
        if (viewport_workers_.previous_picture)
          viewport_workers_.previous_picture->paint(p, draw, Rect{{0.0f, 0.0f}, {1.0f, 1.0f}}, kit::kWhite);
        // The colour is premultiplied, so all four channels carry the alpha; 128 in each shows the
        // new picture at about half strength.
        tint = kit::Color32::from_rgba_premultiplied(*alpha, *alpha, *alpha, *alpha);
      }
    }
    viewport_workers_.viewport_picture->paint(p, draw, Rect{{0.0f, 0.0f}, {1.0f, 1.0f}}, tint);
    for (const RenderTile& t : viewport_workers_.render_tiles) {
      // Tiles older than the picture shown would lay outdated detail over it. They are passed over
      // here, not removed.
      if (t.generation < viewport_workers_.shown_generation) continue;
      const auto [screen, uv] = tile_placement(t.key, draw);
      // The same tint as the picture, so the detail fades in together with it.
      t.picture.paint(p, screen, uv, tint);
    }
    viewport_workers_.frame_drawn(Clock::now());

    const auto fraction = [&](Vec2 point) { return ui::picture_fraction(picture, point); };
    if (crop_edit_.editing) {
      const Vec2 shape = loaded_picture_.develop
                             ? size_of(loaded_picture_.develop->width(), loaded_picture_.develop->height())
                             : picture.size();
      const auto ratio = ui::crop_ratio(look_state_.look.further.crop_ratio);
      // The box is held in fractions of the picture, so a ratio in pixels must be converted. For
      // 3:2 on 6000 by 4000 this is 1.5 * 4000 / 6000 = 1.0: equal fractions each way make a 3:2
      // box.
      const std::optional<float> constraint = ratio ? std::optional(*ratio * shape.y / shape.x) : std::nullopt;
      // Remembered before the release below clears `new_box`, so the frame that finishes a new box
      // does not also treat it as a handle drag.
      const bool drawing = crop_edit_.new_box;
      // The press is taken where the button went down, not where the drag was noticed. The
      // rectangle's handles reach past the picture's edge, over what lies beside it.
      const auto on_tool = [&](Vec2 at) {
        return picture.contains(at) || (!drawing && ui::crop_handle_reaches(crop_edit_.edit, picture, area, at));
      };
      const std::optional<Vec2> press = r.press_origin ? r.press_origin : in.pos;
      const bool pressed_on_picture = r.drag_started && press && on_tool(*press);
      bool committed = false;
      if (drawing) {
        ctx.set_cursor_icon(kit::CursorIcon::Crosshair);
        // A drag draws the box from where it was pressed; until one starts, the box runs
        // from where the pointer first was, and a click takes that.
        if (pressed_on_picture) crop_edit_.anchor = fraction(*press);
        if (in.pos) ui::new_box_step(crop_edit_, fraction(*in.pos), constraint);
        // A click commits only a box of at least a hundredth of the picture, such as 0.1 by 0.1; a
        // smaller one leaves the drawing going on.
        if (r.clicked && crop_edit_.edit.area() >= 0.01f) {
          commit_crop();
          committed = true;
        } else if (r.drag_stopped) {
          // The drawn box stays put for its handles, and for Enter to commit.
          crop_edit_.new_box = false;
          crop_edit_.anchor.reset();
        }
      }
      // After a commit, the overlay, the cursor and the handles are skipped for the rest of this
      // frame.
      if (!committed) {
        ui::paint_crop_overlay(p, picture, crop_edit_.edit);
        if (in.pos && on_tool(*in.pos))
          ctx.set_cursor_icon(
              ui::crop_cursor(ui::crop_hit(crop_edit_.edit, picture, in.pos->x, in.pos->y), crop_edit_.dragging));
        if (!drawing) {
          // Press, drag and release may all fall in one frame, so they run in that order: the
          // handle is chosen at the press point, then moved to the pointer, and let go last so the
          // final position counts.
          if (pressed_on_picture)
            ui::crop_press(crop_edit_, ui::crop_hit(crop_edit_.edit, picture, press->x, press->y), fraction(*press));
          if (in.pos) ui::crop_drag(crop_edit_, fraction(*in.pos), constraint);
          if (r.drag_stopped) ui::crop_release(crop_edit_);
        }
      }
    }

    // A pointer outside the picture clears the hover, while a frame with no pointer position
    // leaves it, so the circle stays where it was.
    const auto hover_over = [&](std::optional<Vec2>& hover) {
      if (in.pos) hover = picture.contains(*in.pos) ? in.pos : std::nullopt;
    };
    // Gives the click as fractions of the picture, which stay valid at another zoom or pan; a
    // click beside the picture gives nothing.
    const auto click = [&]() -> std::optional<Vec2> {
      if (r.clicked && r.interact_pointer_pos && picture.contains(*r.interact_pointer_pos))
        return fraction(*r.interact_pointer_pos);
      return std::nullopt;
    };
    if (pickers_.wb_eyedropper) {
      hover_over(pickers_.wb_hover);
      if (pickers_.wb_hover) {
        // The sample size is a percentage of the picture's width, so the circle grows with the
        // zoom: 5% of 800 points is a radius of 40. The black ring just inside the white one keeps
        // it visible on bright areas.
        const float radius = pickers_.wb_sample_percent / 100.0f * picture.width();
        p.circle_stroke(*pickers_.wb_hover, radius, kit::Stroke{2.0f, kit::kWhite});
        p.circle_stroke(*pickers_.wb_hover, radius - 1.0f, kit::Stroke{1.0f, kit::kBlack});
      }
      if (const auto at = click()) {
        pickers_.wb_pick = std::array{at->x, at->y};
        picked = true;
      }
    }
    if (pickers_.mask_view && pickers_.mask_texture)
      p.image((*pickers_.mask_texture)->id(), picture, Rect{{0.0f, 0.0f}, {1.0f, 1.0f}}, kit::kWhite);
    if (pickers_.pick.active()) {
      hover_over(pickers_.pick.hover);
      // The exponential makes steps proportional, and equal turns up and down cancel out unless a
      // limit is hit. A scroll of 100 multiplies by e^0.4, about 1.49, taking 0.02 to about 0.03.
      if (r.hovered && wheel != 0.0f && shift)
        pickers_.pick.radius = std::clamp(pickers_.pick.radius * std::exp(wheel * 0.004f), 0.001f, 0.15f);
      if (pickers_.pick.hover) {
        // Measured against the height here, unlike the white balance circle: 0.02 of 600 points is
        // 12.
        const float radius = pickers_.pick.radius * picture.height();
        const Vec2 h = *pickers_.pick.hover;
        p.circle_stroke(h, radius + 1.0f, kit::Stroke{2.0f, kit::Color32::from_rgba_premultiplied(0, 0, 0, 160)});
        p.circle_stroke(h, radius, kit::Stroke{1.2f, kit::kWhite});
        // The cross stays inside a small circle and stops growing at 9 points in a large one.
        const float m = std::min(radius, 9.0f);
        p.line_segment({h.x - m, h.y}, {h.x + m, h.y}, kit::Stroke{1.0f, kFaintWhite});
        p.line_segment({h.x, h.y - m}, {h.x, h.y + m}, kit::Stroke{1.0f, kFaintWhite});
      }
      if (const auto at = click()) {
        // The click is stored with the state of Ctrl at that moment, as a request for the render
        // to work on; no result is available in this frame.
        pickers_.pick.request = PickClick{{at->x, at->y}, nullptr, ctx.modifiers().ctrl};
        viewport_workers_.render_working_again();
      }
    }

    if (!view_.fit) {
      const auto text =
          ctx.layout_no_wrap(ui::zoom_readout(view_.zoom, ppp), kit::FontId::proportional(12.0f), kFaintWhite);
      // The box is 8 points larger than the text each way, so the 16 taken off leaves an 8 point
      // gap to the corner. With the corner at (1000, 800) and text of 40 by 14, the box runs from
      // (944, 770) to (992, 792).
      const Vec2 top_left = area.max - text->size() - Vec2{16.0f, 16.0f};
      p.rect_filled(Rect::from_min_size(top_left, text->size() + Vec2{8.0f, 8.0f}), kit::CornerRadius::same(3), kShade);
      p.galley(top_left + Vec2{4.0f, 4.0f}, *text);
    }

    draw_notices(ctx, p, area, viewport_notices());
  });
  // Set by the panel just above, so the cards are placed over this frame's viewport.
  const Rect screen = viewport_rect_.value_or(ctx.screen_rect());
  if (error_shown) {
    const ViewportCard card = open_error_card(*loaded_picture_.open_error);
    if (sidebar::dialog::card(ctx, screen, card.spec())) {
      // Cleared first: a cancelled dialog leaves no card behind.
      loaded_picture_.open_error.reset();
      open_file(true);
    }
    return false;
  }
  drop_overlay(ctx);
  // `stem` is a copy, so it remains usable after the question is reset below.
  if (const auto stem = preset_dock_.preset_panel.overwrite_question) {
    const ViewportCard card = overwrite_card(preset_dock_.presets.entries(), *stem);
    if (const auto pressed = sidebar::dialog::card(ctx, screen, card.spec())) {
      preset_dock_.preset_panel.overwrite_question.reset();
      // Button 0 overwrites the preset and button 1 makes a new one; another answer only closes
      // the card.
      if (*pressed == 0)
        preset_action(presets::action::Overwrite{*stem});
      else if (*pressed == 1)
        preset_action(presets::action::NewFromFrame{});
    }
  }
  return picked;
}

}  // namespace talvane::app
