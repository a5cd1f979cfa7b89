/*
 * Runs a slider row from measuring to painting, and supplies the drag that the pinned chip shares.
 * Texts are measured first, because a long note sets the row's height; then the riding switch and
 * the row are sensed, the drag edits the value, and everything is painted from the edited value.
 * Fill, marks and grain are worked out by separate functions that return shapes and leave the
 * drawing to the caller. Positions along the track are fractions from 0 to 1 until they are turned
 * into points. The only state kept between frames here is the drag's rate anchor, stored under the
 * row's id.
 */
#include "sidebar/widgets/slider.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "gamut/oklab.hpp"
#include "sidebar/icons/icons.hpp"
#include "sidebar/text/text_layout.hpp"
#include "sidebar/theme/theme_choice.hpp"
#include "sidebar/theme/tokens.hpp"
#include "sidebar/widgets/common.hpp"
#include "sidebar/widgets/row.hpp"
#include "sidebar/widgets/toggle.hpp"

namespace talvane::sidebar::widgets::slider {

namespace {

using theme::Fonts;
using theme::Metrics;

// The opacity of a whole row whose value is replaced by a note.
constexpr float kNoteOpacity = 0.42f;

// The grey is taken as already scaled by the alpha, so equal arguments give white at that alpha,
// which the grain uses on the dark palette.
kit::Color32 premultiplied(std::uint8_t v, std::uint8_t a) { return kit::Color32::from_rgba_premultiplied(v, v, v, a); }

// A slider without a default counts as not being off it.
bool off_default(const Slider& s) { return s.default_value && std::fabs(s.value - *s.default_value) > 1e-9f; }

// Lightness and chroma stay fixed and only the angle turns, so the fill has a similar weight at
// every hue: 0 degrees gives a = 0.09 and b = 0, 90 degrees the reverse. The dark palette takes a
// lower lightness.
kit::Color32 hue_fill(float hue_degrees) {
  const bool light = theme::LIGHT.load();
  const float h = hue_degrees * std::numbers::pi_v<float> / 180.0f;
  const auto rgb = gamut::oklab_to_srgb({light ? 0.72f : 0.45f, 0.09f * std::cos(h), 0.09f * std::sin(h)});
  return kit::Color32::from_rgb(rgb[0], rgb[1], rgb[2]);
}

// The cells' seeds and strengths: a 32-bit hash of the cell's seed, then a share of 2^24.
float cell_noise(std::uint32_t s) {
  std::uint32_t h = (s ^ (s >> 16)) * 0x7feb352du;
  h ^= h >> 15;
  h *= 0x846ca68bu;
  // Both terms are below 2^24, so their exclusive or is too, and the result runs from 0 to just
  // under 1 without rounding up to it.
  return static_cast<float>((h >> 8) ^ (h >> 24)) * (1.0f / 16777216.0f);
}

}  // namespace

// An empty text still gets both paddings.
float chip_width(kit::Ui& ui, std::string_view text) {
  const float w = text.empty() ? 0.0f : text::galley_sized(ui.ctx(), text, theme::font(&Fonts::chip));
  return w + 2.0f * theme::metric(&Metrics::slider_chip_pad_x);
}

// Gathers the frame's pointer and key state for drag_value, which decides the new value and the
// drag's mode. The anchor has to outlive the frame, so it is read from the context's temporary
// memory before the call and stored again after it.
DragResult slider_drag(kit::Ui& ui, const kit::Response& row, kit::Rect track, float& value, const DragSpec& spec) {
  kit::Context& ctx = ui.ctx();
  const kit::Id anchor_id = row.id.with("rate-anchor");
  DragFrame frame;
  // A press counts as active before it has moved far enough to be a drag. The test of the primary
  // button keeps drags with another button from moving the value.
  frame.active =
      (row.dragged || row.is_pointer_button_down_on) && ctx.pointer().button(kit::PointerButton::Primary).down;
  frame.double_click = row.clicked && row.double_clicked;
  if (row.interact_pointer_pos) frame.pointer_x = row.interact_pointer_pos->x;
  const kit::Modifiers mods = ctx.modifiers();
  frame.shift = mods.shift;
  frame.command = mods.ctrl;
  std::optional<RateAnchor> anchor = ctx.memory().get_temp<RateAnchor>(anchor_id);
  const DragResult result = drag_value(frame, anchor, track.min.x, track.width(), value, spec);
  // drag_value may set or clear the anchor. A cleared one has to be removed from memory too, or
  // the next drag would start from the old one.
  if (anchor)
    ctx.memory().insert_temp(anchor_id, *anchor);
  else
    forget_drag_anchor(ctx, anchor_id);
  return result;
}

// A note wins over a given readout, and that over the formatted value. During a fine drag the
// value gains one decimal, except for percentages.
std::string readout_text(const Slider& s, DragMode mode) {
  if (s.note) return *s.note;
  if (s.readout) return *s.readout;
  value::ValueFormat f = s.format;
  if (mode == DragMode::Fine && !f.percent) ++f.decimals;
  return value::format(f, s.value);
}

// Marks are taken in list order, and an earlier one wins over a later one too close to it, so the
// order of the list is its priority.
std::vector<MarkShape> place_marks(const std::vector<Mark>& marks, const MarkPlacement& at) {
  const float reach = theme::metric(&Metrics::slider_over_handle_reach);
  const float short_len = theme::metric(&Metrics::slider_over_handle_len);
  const float clearance = theme::metric(&Metrics::slider_text_clearance);
  const float h = at.puck_height;
  const float extent = at.fill_hi - at.fill_lo;
  std::vector<MarkShape> out;
  std::vector<float> drawn;
  for (const Mark& m : marks) {
    const float f = m.fraction;
    // Leaves out marks at the very ends of the track; the negated test drops a NaN fraction as
    // well.
    if (!(f >= 0.005f && f <= 0.995f)) continue;
    // Compared with drawn marks only: after one at 0.500, another at 0.510 is dropped, but a mark
    // left out for the label or readout does not block its neighbours.
    if (std::any_of(drawn.begin(), drawn.end(), [f](float d) { return std::fabs(d - f) <= 0.015f; })) continue;
    const float x = at.track_left + f * at.track_width;
    const float width = m.kind == MarkKind::Step ? 3.0f : 2.0f;
    // With a puck 26 points high, a default mark is 22 long, a tick 14 and the remaining kinds 8,
    // which is also their minimum.
    float length = m.kind == MarkKind::Default ? h - 4.0f
                   : m.kind == MarkKind::Tick  ? h - 12.0f
                                               : std::max(h - 18.0f, 8.0f);
    const bool over_handle = at.ramp && std::fabs(x - at.handle_x) < reach;
    if (over_handle) length = short_len;
    float left = x - width / 2.0f;
    // A mark on an edge of the fill is moved wholly inside it instead of straddling it. A 3-point
    // mark at x = 100 covers 100 to 103 on the low edge, 97 to 100 on the high edge and 98.5 to
    // 101.5 elsewhere. Fills of 0.02 or less are too short for this.
    if (extent > 0.02f && std::fabs(f - at.fill_lo) <= 0.005f)
      left = x;
    else if (extent > 0.02f && std::fabs(f - at.fill_hi) <= 0.005f)
      left = x - width;
    const kit::Rect rect{{left, at.middle - length / 2.0f}, {left + width, at.middle + length / 2.0f}};
    if (!over_handle && (rect.min.x < at.label_end + clearance || rect.max.x > at.readout_left - clearance)) continue;
    // Outside ramps and snapping, a mark on the fill takes the colour of the row's ground and a
    // mark off the fill takes the fill's colour, so it stands out on either.
    kit::Color32 colour;
    if (over_handle)
      colour = premultiplied(0x14, 0x4c);
    else if (at.ramp)
      colour = premultiplied(0x14, 0x6b);
    else if (at.snap)
      colour = gray_by_palette(0xbd, 0x5c);
    else if (extent > 0.02f && at.fill_lo <= f && f <= at.fill_hi)
      colour = gray_by_palette(0xf0, 0x26);
    else
      colour = gray_by_palette(0xdc, 0x3d);
    out.push_back({rect, kit::CornerRadius::from_points(width / 2.0f), colour});
    drawn.push_back(f);
  }
  return out;
}

// `lo` and `hi` are fractions of the track in rising order. A fill no wider than half a point, as
// when the value sits on its origin, gives none.
std::optional<FillShape> fill_shape(const Slider& s, kit::Rect row, kit::Rect track, float lo, float hi) {
  const float left = track.min.x + lo * track.width(), right = track.min.x + hi * track.width();
  if (!(right - left > 0.5f)) return std::nullopt;
  const auto r = kit::CornerRadius::from_points(std::min(theme::metric(&Metrics::row_r), row.height() / 2.0f)).nw;
  // The fill's left corners are round only where it meets the row's own end: it starts at the
  // track's beginning and no riding switch has pushed the track inwards. Elsewhere a round corner
  // would leave a notch in a straight edge.
  const std::uint8_t l = track.min.x == row.min.x && lo <= 0.001f ? r : 0;
  const std::uint8_t rr = hi >= 0.999f ? r : 0;
  kit::Color32 colour = s.track.kind == track::TrackKind::Hue ? hue_fill(s.track.hue) : gray_by_palette(0xdc, 0x3d);
  if (s.riding_switch == kSwitchOff) {
    colour = colour.gamma_multiply(0.45f);
    // 115 is 0.45 of 255, rounded, so the alpha matches the colour's dimming.
    colour.a = 115;
  }
  return FillShape{{{left, row.min.y}, {right, row.max.y}}, {l, rr, l, rr}, colour};
}

// Builds a grid of small squares whose strength grows from left to right with a random share per
// cell. An empty or reversed span gives an empty mesh.
kit::Mesh grain_mesh(float left, float right, kit::Rect row, float pixels_per_point) {
  kit::Mesh mesh;
  const float w = right - left;
  if (!(w > 0.0f)) return mesh;
  // A side of fewer than one device pixel (a token edited to 0) is held at one, so the
  // cell count stays bounded by the row's pixels.
  const float c = std::fmax(theme::metric(&Metrics::slider_cell_px), 1.0f) / pixels_per_point;
  // Rounded up, so the last column and row may reach past the area and the caller has to clip. At
  // 3 device pixels and 2 pixels per point a cell is 1.5 points; a 50-point span takes 34 columns,
  // which end at 51.
  const auto columns = static_cast<std::uint32_t>(std::ceil(w / c));
  const auto rows = static_cast<std::uint32_t>(std::ceil(row.height() / c));
  const bool light = theme::LIGHT.load();
  const float g = light ? 0.14f : 0.22f;
  std::uint32_t row_seed = 0;
  // A cell's seed comes from its column and row alone, by steps that wrap in 32 bits, so the same
  // cell gets the same noise in each frame and the grain does not flicker.
  for (std::uint32_t j = 0; j < rows; ++j, row_seed += 0x85ebca6bu) {
    std::uint32_t seed = row_seed;
    for (std::uint32_t i = 0; i < columns; ++i, seed += 0x9e3779b9u) {
      // Position times noise times the palette's strength. Halfway along a 100-point span on the
      // light palette a cell reaches at most 0.5 x 0.14 = 0.07; with noise 0.2 it gets 0.014 and
      // is skipped, which keeps nearly invisible squares out of the mesh.
      const float a = (static_cast<float>(i) * c / std::max(w, 1.0f)) * cell_noise(seed) * g;
      if (a < 0.02f) continue;
      const auto alpha = static_cast<std::uint8_t>(std::lround(std::min(a, 1.0f) * 255.0f));
      const kit::Color32 colour =
          light ? kit::Color32::from_rgba_premultiplied(0, 0, 0, alpha) : premultiplied(alpha, alpha);
      const kit::Vec2 at{left + static_cast<float>(i) * c, row.min.y + static_cast<float>(j) * c};
      mesh.add_rect(kit::Rect::from_min_size(at, {c, c}), colour, colour, colour, colour);
    }
  }
  return mesh;
}

SliderResponse show(Slider& s, kit::Ui& ui) {
  kit::Context& ctx = ui.ctx();
  // Kept from before the opacity is lowered and put back at the end. An early return added in
  // between would have to restore it too, or the rows below would be faded as well.
  const kit::Painter before = ui.painter();
  if (s.note) ui.multiply_opacity(kNoteOpacity);

  const float base_h = theme::metric(&Metrics::row_h);
  const bool ramp = s.track.is_ramp();
  const bool has_switch = s.riding_switch != kNoSwitch;
  // Looks at the free space without taking it, since the row's height is not known until the texts
  // are measured.
  const kit::Rect ahead = ui.available_rect();
  const float gap = theme::metric(&Metrics::row_item_gap);
  const kit::Vec2 switch_size = toggle::size();

  // Texts first measured: the marks keep clear of them, and a note wider than the room
  // right of the label wraps there, the row growing to hold its lines.
  const kit::FontId label_font = ramp ? kit::FontId{theme::font(&Fonts::on_colour), text::inter_tight_semibold()}
                                      : kit::FontId{theme::font(&Fonts::label), text::inter_tight_medium()};
  const std::string prefix = s.prefix.empty() ? std::string() : std::string(s.prefix) + " · ";
  // A galley's width leaves out trailing spaces: the label starts where the whole line
  // is wider than the label alone, so the space after the dot is kept.
  const float line_w = text::text_width(ctx, prefix + std::string(s.label), label_font);
  const float prefix_w = prefix.empty() ? 0.0f : line_w - text::text_width(ctx, s.label, label_font);
  // Repeats the left padding that allocate_row works out later. Both measure it on the base
  // height; if one changed alone, the label would no longer line up with the row's content.
  const float label_x = ahead.min.x + row_padding(has_switch ? RowPadding::RidingSwitch : RowPadding::Pad, base_h) +
                        (has_switch ? switch_size.x + gap : 0.0f);
  const float label_end = label_x + line_w;
  const float heart_side = theme::metric(&Metrics::slider_heart);
  const float readout_right =
      ahead.max.x - row_padding(RowPadding::Pad, base_h) - (s.heart != kNoHeart ? heart_side + gap : 0.0f);
  // Held at one point or more, so a label that fills the row still leaves the note a positive
  // width to wrap in.
  const float note_room = std::max(readout_right - label_end - gap, 1.0f);
  text::GalleyRef wrapped_note;
  if (s.note && text::text_width(ctx, *s.note, kit::FontId::proportional(theme::font(&Fonts::note))) > note_room) {
    kit::LayoutJob job = kit::LayoutJob::single(*s.note, kit::FontId::proportional(theme::font(&Fonts::note)),
                                                text::muted_ink(), note_room);
    job.halign = kit::Align::Max;
    wrapped_note = text::layout_job_galley(ctx, std::move(job));
  }
  // A note 34 points high with a puck_inset of 3 needs 40 and grows a 32-point row to that; a
  // shorter one leaves the base height.
  const float row_h =
      wrapped_note ? std::max(base_h, wrapped_note->size().y + 2.0f * theme::metric(&Metrics::puck_inset)) : base_h;
  const float switch_pad = row_padding(RowPadding::RidingSwitch, base_h);
  // The riding switch is sensed before the row under it, so a press on the switch is
  // the switch's and never moves the value, however far it is dragged.
  const kit::Rect switch_box = kit::Rect::from_min_size(
      {ahead.min.x + switch_pad, ahead.min.y + row_h / 2.0f - switch_size.y / 2.0f}, switch_size);
  bool switch_on = s.riding_switch == kSwitchOn;
  const toggle::Toggle riding{toggle::ToggleForm::Plain, {}, switch_on, true};
  std::optional<kit::Response> switch_response;
  if (has_switch) switch_response = toggle::sense(riding, ui, switch_box);

  RowOptions options;
  options.height = row_h;
  options.hover_highlight = !ramp && !s.note;  // a row with a note does not react to hovering
  // The ramp is painted over the whole row, so the usual ground is left out.
  if (ramp) options.ground = kit::kTransparent;
  options.left = has_switch ? RowPadding::RidingSwitch : RowPadding::Pad;
  // Keeps the padding of the base height when a note has made the row taller, in step with the
  // label and switch positions computed above.
  options.pad_height = base_h;
  options.sense = s.note ? kit::Sense::hover() : kit::Sense::click_and_drag();
  // Has no effect on a row with a note, which senses hovering only.
  options.focusable = true;
  const Row row = allocate_row(ui, options);
  const kit::Rect rect = row.rect;
  const float middle = rect.center().y;
  const float puck_h = base_h - 2.0f * theme::metric(&Metrics::puck_inset);
  // With a riding switch the track begins to its right, so the value's range maps onto the
  // remaining width.
  const kit::Rect track{{has_switch ? switch_box.max.x + theme::metric(&Metrics::puck_inset) : rect.min.x, rect.min.y},
                        rect.max};

  SliderResponse out{row.response, false, std::nullopt};
  DragSpec spec = DragSpec::over(s.scale, s.min, s.max, s.step, s.default_value);
  spec.marks = generate_marks(s.min, s.max, s.step, s.ticks, s.scale);
  DragResult drag;
  if (!s.note) {
    drag = slider_drag(ui, row.response, track, s.value, spec);
    if (drag.changed) out.response.mark_changed();
    // Over the switch a press does not drag the value, so the cursor does not suggest it there.
    const bool over_switch = has_switch && ctx.pointer().pos && switch_box.contains(*ctx.pointer().pos);
    if (row.response.hovered && !over_switch) ctx.set_cursor_icon(kit::CursorIcon::ResizeHorizontal);
  }

  // --- painting
  kit::Painter& p = ui.painter();
  // Taken after the drag, so the fill, handle and readout show this frame's value.
  const float fv = fraction(s.scale, s.min, s.max, s.value);
  // The fill runs from the origin to the value: a given origin, else 0 for a bipolar slider, else
  // the minimum. On a linear scale from -100 to 100, a bipolar value of 50 fills 0.5 to 0.75 and
  // one of -50 fills 0.25 to 0.5.
  const float origin = s.origin ? *s.origin : s.bipolar ? 0.0f : s.min;
  const float fo = fraction(s.scale, s.min, s.max, origin);
  const float lo = std::min(fo, fv), hi = std::max(fo, fv);
  const auto x_of = [&](float f) { return track.min.x + f * track.width(); };
  if (ramp) {
    track::paint_ramp(s.track, p, rect, std::min(theme::metric(&Metrics::row_r), rect.height() / 2.0f));
  } else if (const auto fill = fill_shape(s, rect, track, lo, hi)) {
    p.rect_filled(fill->rect, fill->radius, fill->colour);
  }
  if (s.track.kind == track::TrackKind::Grain) {
    // The grain ends at the value, not at the fill's upper edge. With the value below its origin
    // both ends coincide and there is no grain.
    const float left = x_of(lo), right = x_of(fv);
    p.with_clip_rect({{left, rect.min.y}, {right, rect.max.y}})
        .mesh(grain_mesh(left, right, rect, ctx.pixels_per_point()));
  }

  const kit::Color32 label_colour = ramp ? premultiplied(0x14, 0xb8)
                                    : s.track.kind == track::TrackKind::Hue || s.riding_switch == kSwitchOn
                                        ? text::ink()
                                        : text::muted_ink();

  const DragMode mode = drag.mode;
  const std::string readout = readout_text(s, mode);
  kit::FontId readout_font = kit::FontId::proportional(theme::font(&Fonts::value));
  if (s.note)
    readout_font = kit::FontId::proportional(theme::font(&Fonts::note));
  else if (ramp)
    readout_font = {theme::font(&Fonts::on_colour), text::inter_tight_semibold()};
  else if (off_default(s))
    readout_font.family = text::inter_tight_medium();
  const kit::Color32 readout_colour = ramp                                    ? premultiplied(0x14, 0xe6)
                                      : s.note                                ? text::muted_ink()
                                      : off_default(s)                        ? gray_by_palette(0x00, 0xff)
                                      : s.track.kind == track::TrackKind::Hue ? text::ink()
                                                                              : text::muted_ink();
  // Measured in the font chosen above, since the chip and the marks are placed from the readout's
  // left edge.
  const float readout_w =
      wrapped_note ? wrapped_note->size().x : text::text_width(ctx, readout, readout_font);
  const float readout_left = readout_right - readout_w;
  // The word for the drag's mode takes the place of the slider's own chip while a fine or snapping
  // drag lasts.
  const std::optional<std::string> chip = mode == DragMode::Fine   ? std::optional<std::string>("fine")
                                          : mode == DragMode::Snap ? std::optional<std::string>("snap")
                                                                   : s.chip;
  std::optional<kit::Rect> chip_rect;
  if (chip) {
    const float w = chip_width(ui, *chip), h = theme::metric(&Metrics::slider_chip_h);
    const float right = readout_left - gap;
    chip_rect = kit::Rect{{right - w, middle - h / 2.0f}, {right, middle + h / 2.0f}};
  }

  MarkPlacement at;
  at.track_left = track.min.x;
  at.track_width = track.width();
  at.middle = middle;
  at.puck_height = puck_h;
  at.ramp = ramp;
  at.handle_x = x_of(fv);
  at.label_end = label_end;
  // The marks have to keep clear of the chip too, which sits to the left of the readout.
  at.readout_left = chip_rect ? std::min(readout_left, chip_rect->min.x) : readout_left;
  at.snap = mode == DragMode::Snap;
  at.fill_lo = lo;
  at.fill_hi = hi;
  MarkInput marks{s.value, s.default_value, s.origin, s.step, s.scale, s.min, s.max, s.ticks, s.bipolar};
  for (const MarkShape& m : place_marks(mark_list(marks), at)) p.rect_filled(m.rect, m.radius, m.colour);

  if (ramp) p.circle_filled({x_of(fv), middle}, puck_h / 2.0f, kit::kWhite);

  const kit::Align2 left_centre{kit::Align::Min, kit::Align::Center};
  if (!prefix.empty()) p.text({label_x, middle}, left_centre, prefix, label_font, label_colour.gamma_multiply(0.7f));
  // The label is placed by the measured prefix width, which is 0 without a prefix; the prefix is
  // drawn separately because it is fainter.
  p.text({label_x + prefix_w, middle}, left_centre, s.label, label_font, label_colour);

  if (s.heart != kNoHeart) {
    const kit::Rect heart{{row.content_right - heart_side, middle - heart_side / 2.0f},
                          {row.content_right, middle + heart_side / 2.0f}};
    if (s.heart == kHeartFilled)
      icons::paint_icon(ui, heart, "heart-fill", accent(), false);
    else
      icons::paint_icon(ui, heart, "heart", gray_by_palette(0x5c, 0x8a), false);
    // The heart is only painted here. Its rectangle goes back to the caller, and stays empty for a
    // slider without one.
    out.heart = heart;
  }

  if (wrapped_note)
    p.galley({readout_right - wrapped_note->size().x, middle - wrapped_note->size().y / 2.0f}, *wrapped_note);
  else
    p.text({readout_right, middle}, {kit::Align::Max, kit::Align::Center}, readout, readout_font, readout_colour);

  if (chip_rect) {
    p.rect_filled(
        *chip_rect,
        kit::CornerRadius::same(static_cast<std::uint8_t>(std::clamp(chip_rect->height() / 2.0f, 0.0f, 255.0f))),
        gray_by_palette(0xe4, 0x30));
    p.text(chip_rect->center(), {kit::Align::Center, kit::Align::Center}, *chip,
           kit::FontId::proportional(theme::font(&Fonts::chip)), text::muted_ink());
  }

  // Sensed before the row but drawn last, so that the switch lies on top of the ground and the
  // fill.
  if (switch_response) {
    toggle::draw(riding, ui, *switch_response);
    // The slider's own switch state is not written here; the caller learns of a flip from this
    // flag and has to apply it.
    out.switch_toggled = switch_response->changed;
  }
  ui.painter() = before;
  return out;
}

}  // namespace talvane::sidebar::widgets::slider
