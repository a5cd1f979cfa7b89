// The Info card's body: the file's name with its badges, the exposure readings, and the
// camera body and lens.
#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "librawload/librawload.hpp"
#include "sidebar/icons/icons.hpp"
#include "sidebar/left/draw/left_column.hpp"
#include "sidebar/text/text_layout.hpp"
#include "sidebar/theme/theme_choice.hpp"
#include "sidebar/theme/tokens.hpp"
#include "sidebar/widgets/common.hpp"

namespace talvane::sidebar::left {

namespace {

using theme::Fonts;
using theme::Metrics;
using widgets::gray_by_palette;

kit::Color32 ink() { return gray_by_palette(0x1a, 0xf0); }
kit::Color32 muted() { return gray_by_palette(0x5c, 0x8a); }
// Shares its first gray with muted(), so the two differ just in the second palette value.
kit::Color32 faint() { return gray_by_palette(0x5c, 0x6e); }
kit::Color32 icon_tint() { return gray_by_palette(0x1a, 0xd4); }

kit::FontId plain(float Fonts::*size) { return kit::FontId::proportional(theme::font(size)); }
kit::FontId medium(float size) { return {size, text::inter_tight_medium()}; }

// Stands in for a missing reading and is drawn in faint(), so it does not pass for a value.
constexpr std::string_view kDash = "—";

// at.y is the vertical middle of the text, so callers pass midlines; `x` says whether at.x is the
// left edge, the centre or the right edge.
void text_at(kit::Ui& ui, kit::Vec2 at, kit::Align x, std::string_view s, const kit::FontId& font, kit::Color32 c) {
  ui.painter().text(at, {x, kit::Align::Center}, s, font, c);
}

// Places the badges first, from the right edge inward, because the name gets the width they leave.
// With right at 300, badges 40 and 50 wide, a badge gap of 4 and a clearance of 6, edge goes 300,
// 256, 202 and ends at 196, where the name has to stop.
void title_block(kit::Ui& ui, const LeftColumnInputs& in) {
  const auto m = theme::TOKENS.read([](const theme::Tokens& t) { return t.metric; });
  // The second line is centred on left_second_line, so the added air is what holds the lower half
  // of its text.
  const kit::Rect r =
      ui.allocate_response({ui.available_size().x, m.left_second_line + m.left_title_air}, kit::Sense::hover()).rect;
  const float top = r.min.y, left = r.min.x + m.left_title_pad, right = r.max.x - m.left_title_pad;
  kit::Context& ctx = ui.ctx();
  const kit::FontId chip = medium(theme::font(&Fonts::chip));
  float edge = right;
  bool any = false;
  // The extension comes first and so sits outermost; an empty badge is skipped and takes no width
  // or gap.
  for (const std::string& badge : {extension_badge(in.file_name), megapixel_badge(in.shot)}) {
    if (badge.empty()) continue;
    // The padding is the total for both sides, since the text is centred in the badge.
    const float w = text::text_width(ctx, badge, chip) + m.left_badge_pad;
    const kit::Rect b{{edge - w, top}, {edge, top + m.left_badge_h}};
    ui.painter().rect_filled(b, kit::CornerRadius::from_points(m.left_badge_r), gray_by_palette(0xe4, 0x30));
    ui.painter().text(b.center(), {kit::Align::Center, kit::Align::Center}, badge, chip, ink());
    edge -= w + m.left_badge_gap;
    any = true;
  }
  // The clearance applies just when a badge was drawn; otherwise the name may run to the right
  // padding.
  if (any) edge -= m.left_badge_clear;
  const kit::FontId name_font = medium(theme::font(&Fonts::left_name));
  const bool none = in.file_name.empty();
  // The width is measured in the same font the name is drawn in, so the elided name fits up to
  // edge.
  const std::string name = none ? std::string("–")
                                : text::elide_end(in.file_name, edge - left, [&](std::string_view s) {
                                    return text::text_width(ctx, s, name_font);
                                  });
  text_at(ui, {left, top + m.left_name_mid}, kit::Align::Min, name, name_font, none ? faint() : ink());

  const kit::FontId readout = plain(&Fonts::readout);
  const float line = top + m.left_second_line;
  // `when` and `size` stay named locals because the choice between string and kDash yields a
  // string_view into them.
  const auto when = capture_time_text(in.shot);
  text_at(ui, {left, line}, kit::Align::Min, when ? *when : kDash, readout, when ? muted() : faint());
  const auto size = pixel_size_text(in.shot);
  text_at(ui, {right, line}, kit::Align::Max, size ? *size : kDash, readout, size ? muted() : faint());
}

// Draws three groups of icon and value, the first flush left, the second centred and the third
// flush right. With w at 240 and groups 60 wide, they start 0, 90 and 180 from x0.
void exposure_block(kit::Ui& ui, const LeftColumnInputs& in) {
  const auto m = theme::TOKENS.read([](const theme::Tokens& t) { return t.metric; });
  const kit::Rect r = ui.allocate_response({ui.available_size().x, m.left_exposure_h}, kit::Sense::hover()).rect;
  const float top = r.min.y, x0 = r.min.x + m.left_block_pad, x1 = r.max.x - m.left_block_pad;
  const float w = x1 - x0;
  const bool shot = in.shot != nullptr;
  // The array owns the strings that `value` views in the loop. A null shot leaves all three empty,
  // so the icons and captions still appear, with dashes between them.
  const std::array<std::optional<std::string>, 3> values{shot ? aperture_text(in.shot->aperture) : std::nullopt,
                                                         shot ? shutter_text(in.shot->shutter) : std::nullopt,
                                                         shot ? iso_text(in.shot->iso) : std::nullopt};
  constexpr std::array<std::string_view, 3> kIcons{"aperture", "timer", "film-strip"};
  constexpr std::array<std::string_view, 3> kCaptions{"Aperture", "Shutter", "ISO"};
  const kit::FontId value_font = plain(&Fonts::left_reading);
  const kit::FontId caption_font = medium(theme::font(&Fonts::chip));
  for (std::size_t i = 0; i < 3; ++i) {
    const std::string_view value = values[i] ? std::string_view(*values[i]) : kDash;
    const float anchor = x0 + static_cast<float>(i) * w / 2.0f;
    const float gw = text::text_width(ui.ctx(), value, value_font) + m.left_reading_icon + m.left_reading_gap;
    const float gx = i == 0 ? anchor : i == 1 ? anchor - gw / 2.0f : anchor - gw;
    const float mid = top + m.left_reading_mid;
    icons::paint_icon(ui, kit::Rect::from_min_size({gx, mid - m.left_reading_icon / 2.0f},
                                                   {m.left_reading_icon, m.left_reading_icon}),
                      kIcons[i], icon_tint(), false);
    text_at(ui, {gx + m.left_reading_icon + m.left_reading_gap, mid}, kit::Align::Min, value, value_font,
            values[i] ? ink() : faint());
    // Centred under the whole group, icon included, and not under the number alone.
    text_at(ui, {gx + gw / 2.0f, top + m.left_reading_caption_mid}, kit::Align::Center, kCaptions[i], caption_font,
            faint());
  }
}

// An empty title is kept empty here, so that drawing can still tell a missing value from a real
// one when it picks the colour; an empty sub means no second line.
struct PairEntry {
  std::string_view icon;
  std::string title;
  std::string sub;
};

// Measures both entries first, lets pair_widths settle who gives way, then elides each text to its
// share. The body starts at the left edge and the lens entry ends at the right one, so spare width
// collects between them.
void pair_block(kit::Ui& ui, const LeftColumnInputs& in) {
  const auto m = theme::TOKENS.read([](const theme::Tokens& t) { return t.metric; });
  const kit::Rect r = ui.allocate_response({ui.available_size().x, m.left_pair_h}, kit::Sense::hover()).rect;
  const float cy = r.center().y, x0 = r.min.x + m.left_block_pad, x1 = r.max.x - m.left_block_pad;
  const librawload::ShotInfo* s = in.shot;
  const std::array<PairEntry, 2> entries{
      PairEntry{"camera", s ? s->model : std::string(), s ? s->make : std::string()},
      PairEntry{"cylinder", s ? s->lens : std::string(),
                s && s->focal_length_35mm != 0 ? fmt::format("{}mm equiv.", s->focal_length_35mm) : std::string()}};
  kit::Context& ctx = ui.ctx();
  auto title_of = [&](const PairEntry& e) { return e.title.empty() ? std::string(kDash) : e.title; };
  // left_between is taken off before sharing, so the entries keep that distance even when both are
  // cut.
  const float avail = x1 - x0 - m.left_between;
  // The title is measured after the dash is put in, so an entry without a title still reserves
  // room for its dash.
  const auto [bw, lw] = pair_widths(pair_width(ctx, title_of(entries[0]), entries[0].sub),
                                    pair_width(ctx, title_of(entries[1]), entries[1].sub), avail);
  const kit::FontId title_font = plain(&Fonts::left_pair);
  const kit::FontId sub_font = medium(theme::font(&Fonts::chip));
  for (std::size_t i = 0; i < 2; ++i) {
    const PairEntry& e = entries[i];
    const float ew = i == 0 ? bw : lw;
    const float x = i == 0 ? x0 : x1 - ew;
    icons::paint_icon(ui, kit::Rect::from_min_size({x, cy - m.left_pair_icon / 2.0f}, {m.left_pair_icon, m.left_pair_icon}),
                      e.icon, icon_tint(), false);
    // Takes off the lead that pair_width added, which leaves the text its full natural width when
    // nothing was shortened.
    const float room = ew - m.left_lead;
    const std::string title = text::elide_end(title_of(e), room, [&](std::string_view t) {
      return text::text_width(ctx, t, title_font);
    });
    text_at(ui, {x + m.left_lead, cy - m.left_pair_dy}, kit::Align::Min, title, title_font,
            e.title.empty() ? faint() : ink());
    if (!e.sub.empty()) {
      const std::string sub =
          text::elide_end(e.sub, room, [&](std::string_view t) { return text::text_width(ctx, t, sub_font); });
      text_at(ui, {x + m.left_lead, cy + m.left_pair_dy}, kit::Align::Min, sub, sub_font, faint());
    }
  }
}

}  // namespace

// Has to use the same two fonts as pair_block draws with; otherwise a text could be elided
// although its entry got its natural width. A lead of 30 with a title of 120 and a sub-line of 80
// gives 150.
float pair_width(kit::Context& ctx, std::string_view title, std::string_view sub) {
  const float t = text::text_width(ctx, title, plain(&Fonts::left_pair));
  const float s = sub.empty() ? 0.0f : text::text_width(ctx, sub, medium(theme::font(&Fonts::chip)));
  return theme::metric(&Metrics::left_lead) + std::max(t, s);
}

// Takes twice the snapped gap plus 1 point of height, and the line stops 8 points short of either
// side.
void divider(kit::Ui& ui) {
  const float gap = theme::on_grid(theme::metric(&Metrics::left_info_gap));
  ui.add_space(gap);
  const kit::Rect r = ui.allocate_response({ui.available_size().x, 1.0f}, kit::Sense::hover()).rect;
  const kit::Rect line{{r.min.x + 8.0f, r.min.y}, {r.max.x - 8.0f, r.max.y}};
  // Premultiplied colours carry their alpha in the channels: (6, 6, 6, 6) is white at alpha 6, and
  // (0, 0, 0, 8) is black at alpha 8.
  ui.painter().rect_filled(line, {}, widgets::by_palette(kit::Color32::from_rgba_premultiplied(0, 0, 0, 8),
                                                         kit::Color32::from_rgba_premultiplied(6, 6, 6, 6)));
  ui.add_space(gap);
}

void info_body(kit::Ui& ui, const LeftColumnInputs& in) {
  // The blocks and dividers bring their own air, so item spacing from the kit would add to the
  // heights they allocate.
  ui.set_item_spacing({0.0f, 0.0f});
  title_block(ui, in);
  divider(ui);
  exposure_block(ui, in);
  divider(ui);
  pair_block(ui, in);
}

}  // namespace talvane::sidebar::left
