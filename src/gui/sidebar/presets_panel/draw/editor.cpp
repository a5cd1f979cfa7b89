// The preset editor, drawn in the panel's place while a draft is open: name, colour,
// how it applies, and the chips of the modules it carries.
#include <algorithm>

#include <fmt/format.h>

#include "sidebar/icons/icons.hpp"
#include "sidebar/presets_panel/draw/panel.hpp"
#include "sidebar/presets_panel/draw/palette.hpp"
#include "sidebar/text/text_layout.hpp"
#include "sidebar/theme/tokens.hpp"
#include "sidebar/widgets/common.hpp"
#include "sidebar/widgets/segmented.hpp"
#include "ui/kit/scroll.hpp"

namespace talvane::sidebar::presets_panel {

namespace {

using namespace draw;

// Lays out the note on how the mode applies, wrapped to the body less row_pad on both sides; the
// floor of 1 keeps the wrap width positive in a very narrow panel. Measuring and painting both
// come through here, so the height reserved for the note matches what is drawn.
text::GalleyRef note_galley(kit::Context& ctx, Mode mode, float body_w) {
  kit::LayoutJob job = kit::LayoutJob::single(std::string(mode_note(mode)), kit::FontId::proportional(f(&Fonts::note)),
                                              faint_ink(), std::max(1.0f, body_w - 2.0f * m(&Metrics::row_pad)));
  return text::layout_job_galley(ctx, std::move(job));
}

// Packs the offered modules into rows within the well's inner width. The widths come from
// chip_width, which chip and the drawing loop use as well, so a row that fits here also fits when
// painted.
ChipRows chip_rows(kit::Context& ctx, const PresetEditor& draft, float body_w) {
  return rows_of_chips(
      draft.offered, [&](ModuleId id) { return chip_width(ctx, id); }, body_w - 2.0f * m(&Metrics::presets_well_pad));
}

// No rows count as one, because an empty well still shows a line of text in that place. Three rows
// take three chip heights and two gaps, besides the caption and the padding at top and bottom.
float well_h(std::size_t rows) {
  const auto n = static_cast<float>(std::max<std::size_t>(rows, 1));
  return 2.0f * m(&Metrics::presets_well_pad) + m(&Metrics::presets_editor_caption_h) +
         n * m(&Metrics::presets_chip_h) + (n - 1.0f) * m(&Metrics::presets_chip_gap);
}

struct BodyHeights {
  float body = 0.0f;
  float well = 0.0f;
};
// Adds up the same stack that editor_body draws: name, gap, colour, gap, mode, note, gap, well. A
// change to the order or spacing there must be repeated here, or the scroll area gets the wrong
// content height. The width passed must be the body's own, since both the note and the chips wrap
// by it.
BodyHeights editor_body_h(kit::Context& ctx, const PresetEditor& draft, float w) {
  const float gap = m(&Metrics::row_gap);
  const float note = note_galley(ctx, draft.mode, w)->size().y + 2.0f * m(&Metrics::presets_note_pad);
  const float well = well_h(chip_rows(ctx, draft, w).size());
  return {m(&Metrics::presets_field_h) + gap + m(&Metrics::presets_colour_h) + gap + m(&Metrics::presets_mode_h) +
              note + gap + well,
          well};
}

kit::Color32 row_ground() { return gray_by_palette(0xf0, 0x26); }

void row_label(kit::Ui& ui, kit::Rect row, std::string_view text) {
  ui.painter().text({row.min.x + m(&Metrics::row_pad), row.center().y}, {kit::Align::Min, kit::Align::Center}, text,
                    kit::FontId::proportional(f(&Fonts::label)), text::muted_ink());
}

// Edits the draft in place, top to bottom, each block placed from the bottom edge of the one
// before. The caller must have allocated `b` with the height from editor_body_h; nothing here
// checks it.
void editor_body(kit::Ui& ui, kit::Rect b, PresetEditor& draft) {
  const float gap = m(&Metrics::row_gap);
  const kit::CornerRadius row_r = radius(m(&Metrics::row_r));
  const kit::Painter& p = ui.painter();

  // Name.
  const kit::Rect name_row{b.min, {b.max.x, b.min.y + m(&Metrics::presets_field_h)}};
  p.rect_filled(name_row, row_r, row_ground());
  const float row_pad = m(&Metrics::row_pad);
  // The text field needs a focus flag to refer to; a local false means the editor itself doesn't
  // ask for focus.
  bool no_focus_request = false;
  kit::text_field(ui, {{name_row.min.x + row_pad, name_row.min.y}, {name_row.max.x - row_pad, name_row.max.y}},
                  ui.make_id("preset-name"), draft.name, kit::FontId::proportional(f(&Fonts::value)), text::ink(),
                  no_focus_request);

  // Colour.
  const kit::Rect colour_row{{b.min.x, name_row.max.y + gap},
                             {b.max.x, name_row.max.y + gap + m(&Metrics::presets_colour_h)}};
  p.rect_filled(colour_row, row_r, row_ground());
  row_label(ui, colour_row, "Colour");
  const float dot = m(&Metrics::presets_editor_dot);
  const float dot_gap = m(&Metrics::presets_editor_dot_gap);
  // Puts the centre of the last dot row_r from the right edge, level with the centre of the row's
  // corner arc.
  const float dot_inset = m(&Metrics::row_r) - dot / 2.0f;
  // Reserves five dots and the four gaps between them, so a change in the palette's size needs a
  // change here too. With dots of 20 and gaps of 8 the span is 5 * 20 + 4 * 8 = 132.
  const float first = b.max.x - dot_inset - (5.0f * dot + 4.0f * dot_gap);
  for (std::size_t i = 0; i < PRESET_PALETTE.size(); ++i) {
    const kit::Vec2 c{first + static_cast<float>(i) * (dot + dot_gap) + dot / 2.0f, colour_row.center().y};
    const kit::Response resp =
        ui.interact(kit::Rect::from_center_size(c, {dot, dot}),
                    ui.id().with("preset-swatch").with(static_cast<std::uint64_t>(i)), kit::Sense::clicks());
    const kit::Color32 colour = PRESET_PALETTE[i];
    // The chosen dot is a ring around a smaller disc, and a plain one grows by one on hover. With
    // a dot of 20 the ring has radius 10 and its disc 6, while a plain dot has 9, or 10 when
    // hovered. The hit area is the same in all of these cases.
    if (swatch_selected(draft.colour, i)) {
      p.circle_stroke(c, dot / 2.0f, {2.0f, colour});
      p.circle_filled(c, dot / 2.0f - 4.0f, colour);
    } else {
      p.circle_filled(c, resp.hovered ? dot / 2.0f : dot / 2.0f - 1.0f, colour);
    }
    // Set after this dot has been painted, so its ring appears on the next frame.
    if (resp.clicked) draft.colour = presets::PresetColour::palette(static_cast<std::uint8_t>(i));
  }

  // How it applies.
  const kit::Rect mode_row{{b.min.x, colour_row.max.y + gap},
                           {b.max.x, colour_row.max.y + gap + m(&Metrics::presets_mode_h)}};
  p.rect_filled(mode_row, row_r, row_ground());
  row_label(ui, mode_row, "Applies");
  // The index follows the order of the picker's labels: 0 is Partial (layered), 1 is Whole look.
  // The picker writes its choice back into this variable, which is why it is read again after
  // show.
  std::uint64_t selected = draft.mode == Mode::whole_look ? 1 : 0;
  const float inset = m(&Metrics::group_inset);
  // presets_group_w counts from the row's outer edge, so the picker itself is narrower by the
  // inset: 160 with an inset of 2 gives 158.
  const kit::Rect group{{b.max.x - m(&Metrics::presets_group_w), mode_row.min.y + inset},
                        {b.max.x - inset, mode_row.max.y - inset}};
  widgets::segmented::Segmented picker{
      .group = {.kind = widgets::segmented::GroupKind::Row, .labels = {"Partial", "Whole look"}},
      .selected = selected,
      .id = ui.id().with("preset-mode")};
  if (widgets::segmented::show(picker, ui, group).changed)
    draft.mode = selected == 1 ? Mode::whole_look : Mode::layered;
  const float note_pad = m(&Metrics::presets_note_pad);
  // Laid out after the picker has run, so a mode changed this frame already shows its own note.
  const text::GalleyRef note = note_galley(ui.ctx(), draft.mode, b.width());
  p.galley({b.min.x + row_pad, mode_row.max.y + note_pad}, *note);
  const float note_h = note->size().y + 2.0f * note_pad;

  // Includes.
  const ChipRows rows = chip_rows(ui.ctx(), draft, b.width());
  const float well_top = mode_row.max.y + note_h + gap;
  const kit::Rect well{{b.min.x, well_top}, {b.max.x, well_top + well_h(rows.size())}};
  p.rect_filled(well, row_r, gray_by_palette(0xf5, 0x1f));
  const float well_pad = m(&Metrics::presets_well_pad);
  const float caption_y = well_top + well_pad + m(&Metrics::presets_editor_caption_h) / 2.0f;
  p.text({b.min.x + well_pad + 4.0f, caption_y}, {kit::Align::Min, kit::Align::Center}, "Includes",
         kit::FontId::proportional(f(&Fonts::caption)), faint_ink());
  p.text({b.max.x - well_pad - 4.0f, caption_y}, {kit::Align::Max, kit::Align::Center}, includes_count(draft),
         kit::FontId::proportional(f(&Fonts::chip)), gray_by_palette(0x5c, 0x6e));
  const float chips_top = well_top + well_pad + m(&Metrics::presets_editor_caption_h);
  // The line is centred in the single chip row that well_h keeps for an empty list.
  if (draft.offered.empty()) {
    p.text({b.center().x, chips_top + m(&Metrics::presets_chip_h) / 2.0f}, {kit::Align::Center, kit::Align::Center},
           "This frame is at its defaults", kit::FontId::proportional(f(&Fonts::note)), faint_ink());
    return;
  }
  // The click is held until all chips are drawn, so every chip of the frame is painted from the
  // same set of chosen modules.
  std::optional<ModuleId> clicked;
  float y = chips_top;
  for (const auto& chip_row : rows) {
    float x = b.min.x + well_pad;
    for (ModuleId id : chip_row) {
      if (chip(ui, id, {x, y}, draft.chosen.contains(id))) clicked = id;
      x += chip_width(ui.ctx(), id) + m(&Metrics::presets_chip_gap);
    }
    y += m(&Metrics::presets_chip_h) + m(&Metrics::presets_chip_gap);
  }
  if (clicked) toggle_chip(draft, *clicked);
}

}  // namespace

float chip_width(kit::Context& ctx, ModuleId id) {
  return chip_width_for(text::text_width(ctx, chip_label(id), kit::FontId::proportional(f(&Fonts::chip))));
}

// Only the part inside the clip rectangle takes clicks, so a chip scrolled partly out of the body
// can't be hit where it isn't visible. The glyph is the reverse of the state: x on an included
// chip, plus on one left out. The caller does the toggling.
bool chip(kit::Ui& ui, ModuleId id, kit::Vec2 top_left, bool included) {
  const float h = m(&Metrics::presets_chip_h);
  const kit::Rect r = kit::Rect::from_min_size(top_left, {chip_width(ui.ctx(), id), h});
  const kit::Response resp =
      ui.interact(r.intersect(ui.clip_rect()), ui.id().with("preset-chip").with(static_cast<std::uint64_t>(id)),
                  kit::Sense::clicks());
  ui.painter().rect_filled(r, radius(h / 2.0f), included ? gray_by_palette(0xe4, 0x30) : gray_by_palette(0xf0, 0x26));
  const kit::Color32 ink = included ? text::ink() : gray_by_palette(0x5c, 0x8a);
  const float pad = m(&Metrics::presets_chip_pad);
  ui.painter().text({r.min.x + pad, r.center().y}, {kit::Align::Min, kit::Align::Center}, chip_label(id),
                    kit::FontId::proportional(f(&Fonts::chip)), ink);
  const float g = m(&Metrics::presets_chip_glyph);
  icons::paint_icon(ui, kit::Rect::from_center_size({r.max.x - pad - g / 2.0f, r.center().y}, {g, g}),
                    included ? "x" : "plus", ink, false);
  return resp.clicked;
}

// Centres the button's round end at row_r + card_pad from the edges, the radius of the card's
// corner, so the two curves run parallel. With row_r 12, card_pad 8 and a height of 28 the inset
// is 12 + 8 - 14 = 6.
float button_inset() { return m(&Metrics::row_r) + m(&Metrics::card_pad) - m(&Metrics::presets_btn_h) / 2.0f; }

// A disabled button is never registered for input, so its response stays at the default and it
// neither lights up nor reports a click. The label is part of the id, so two buttons in one ui
// need different labels. A primary button keeps its fill on hover.
bool editor_button(kit::Ui& ui, kit::Rect rect, std::string_view label, bool primary, bool enabled) {
  kit::Response resp;
  if (enabled) resp = ui.interact(rect, ui.id().with("preset-btn").with(label), kit::Sense::clicks());
  kit::Color32 fill = primary        ? widgets::accent()
                      : resp.hovered ? gray_by_palette(0xff, 0x4d)
                                     : gray_by_palette(0xe4, 0x30);
  kit::Color32 ink = primary ? kit::Color32::from_gray(0x1a) : text::ink();
  if (!enabled) {
    fill = fill.gamma_multiply(0.42f);
    ink = ink.gamma_multiply(0.42f);
  }
  ui.painter().rect_filled(rect, radius(rect.height() / 2.0f), fill);
  ui.painter().text(rect.center(), {kit::Align::Center, kit::Align::Center}, label,
                    kit::FontId{f(&Fonts::label), text::inter_tight_medium()}, ink);
  return enabled && resp.clicked;
}

// The height at which the whole draft shows without scrolling, summed in the order editor places
// things. A draft must be open, as the optional is dereferenced unchecked. The trouble line adds
// its own height and one more gap only when there is one.
float editor_h(kit::Context& ctx, const PresetsPanelArgs& args, float width) {
  const std::optional<TroubleLine> line = trouble_line(ctx, args, width);
  return m(&Metrics::presets_top_pad) + m(&Metrics::presets_title_h) + m(&Metrics::presets_from_h) +
         m(&Metrics::row_gap) + editor_body_h(ctx, *args.actions.editor, width - 2.0f * m(&Metrics::card_pad)).body +
         m(&Metrics::row_gap) + (line ? line->h + m(&Metrics::row_gap) : 0.0f) + m(&Metrics::presets_btn_h) +
         button_inset();
}

// Title and buttons are pinned to the top and bottom of `r`, and the body scrolls in what is left
// between them. Needs an open draft. Saving only returns the action and leaves the draft open,
// while Cancel closes it here and returns nothing.
std::optional<PresetAction> editor(kit::Ui& ui, kit::Rect r, PresetsPanelArgs& args) {
  PresetEditor& draft = *args.actions.editor;
  kit::Ui area = ui.child(r, kit::Layout::top_down());
  area.set_clip_rect(ui.clip_rect().intersect(r));
  const float x = r.min.x + m(&Metrics::card_pad) + 4.0f;
  const float top = r.min.y + m(&Metrics::presets_top_pad);
  area.painter().text({x, top}, {kit::Align::Min, kit::Align::Min},
                      args.actions.editing_stem ? "Edit preset" : "New preset",
                      kit::FontId{f(&Fonts::title), text::inter_tight_medium()}, text::ink());
  area.painter().text({x, top + m(&Metrics::presets_title_h)}, {kit::Align::Min, kit::Align::Min},
                      fmt::format("from {}", draft.source), kit::FontId::proportional(f(&Fonts::note)), faint_ink());

  const float inset = button_inset();
  const float btn_h = m(&Metrics::presets_btn_h);
  const float buttons_y = r.max.y - btn_h - inset;
  const float gap = m(&Metrics::row_gap);
  const float body_top = top + m(&Metrics::presets_title_h) + m(&Metrics::presets_from_h) + gap;
  float body_bottom = buttons_y - gap;
  // What the last action reported (a SAVE that failed keeps the draft) shows above the
  // buttons, in the body's room when the panel is short.
  if (const std::optional<TroubleLine> line = trouble_line(ui.ctx(), args, r.width())) {
    // A line taller than the room starts at body_top and squeezes the body out. With body_top 100,
    // body_bottom 130, a gap of 6 and a line of 50, line_top is 100 and body_bottom becomes 94,
    // which the clamp below turns into a body of zero height.
    const float line_top = std::max(body_top, body_bottom - line->h);
    paint_trouble(area, *line, {r.min.x + 2.0f * m(&Metrics::card_pad), line_top},
                  {{r.min.x, body_top}, {r.max.x, body_bottom}});
    body_bottom = line_top - gap;
  }
  const kit::Rect body{{r.min.x + m(&Metrics::card_pad), body_top},
                       {r.max.x - m(&Metrics::card_pad), std::max(body_top, body_bottom)}};
  if (body.height() > 0.0f) {
    kit::Ui holder = area.child(body, kit::Layout::top_down());
    holder.set_clip_rect(area.clip_rect().intersect(body));
    // The full content height, which may exceed the visible body; the difference is what scrolls.
    const float body_h = editor_body_h(ui.ctx(), draft, body.width()).body;
    kit::vertical_scroll(holder, holder.make_id("presets-editor"), {}, [&](kit::Ui& content) {
      const kit::Rect b = content.allocate_space({body.width(), body_h});
      editor_body(content, b, draft);
    });
  }
  const kit::Rect save = kit::Rect::from_min_size({r.min.x + inset, buttons_y}, {84.0f, btn_h});
  const kit::Rect cancel = kit::Rect::from_min_size({save.max.x + gap, buttons_y}, {84.0f, btn_h});
  // can_save is asked after the body has run, so a name or chip changed this frame already counts.
  const bool saved = editor_button(area, save, "SAVE", true, can_save(draft));
  if (editor_button(area, cancel, "Cancel", false, true)) {
    // `draft` refers into this optional and must not be used once it is reset, hence the immediate
    // return. The stem goes with it, since it decides whether the title says edit or new.
    args.actions.editor.reset();
    args.actions.editing_stem.reset();
    return std::nullopt;
  }
  if (saved) return presets::action::SaveEditor{};
  return std::nullopt;
}

}  // namespace talvane::sidebar::presets_panel
