/*
 * Turns presets and the panel's view state into text, rectangles and commands. Search folds both
 * query and name through lower before comparing them. The layout functions read their sizes from
 * the theme tokens at every call, and list_height has to use the same row heights, captions and
 * gaps as row_rect and tile_picture, or the list would not end where its last item does. Input
 * passes through settle_hover and end_rename, which change the PanelView they are given, while
 * frame_result reduces a frame's candidates to one command.
 */
#include "sidebar/presets_panel/model.hpp"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "presets/look.hpp"
#include "sidebar/theme/tokens.hpp"

namespace talvane::sidebar::presets_panel {

namespace {

using theme::Metrics;

// Reads the live token and keeps no copy, so two layout calls agree only while the tokens stay
// unchanged between them.
float m(float Metrics::*token) { return theme::metric(token); }

// Unicode's lower case of every character, through the C library's UTF-8 case tables;
// bytes that are not valid UTF-8 pass unchanged. Without those tables only ASCII letters
// are lowered.
std::string lower(std::string_view text) {
  // Created on the first call and kept for the life of the process. newlocale returns null where
  // the locale is not available, which selects the ASCII branch in the loop.
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  std::string out;
  out.reserve(text.size());
  // Encodes the lowered character afresh, because its length can differ from the source's: the
  // three-byte Kelvin sign U+212A lowers to the one-byte "k". For U+00E9 the two-byte branch gives
  // 0xc3 0xa9.
  auto put = [&out](char32_t c) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xc0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xe0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
    } else {
      out.push_back(static_cast<char>(0xf0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3f)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
    }
  };
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    // The lead byte's high bits give the sequence length. A stray continuation byte, or 0xf8 and
    // above, gives 0 and is treated as invalid.
    const std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xe ? 3 : (b >> 3) == 0x1e ? 4 : 0;
    char32_t c = len == 1 ? b : len == 2 ? (b & 0x1f) : len == 3 ? (b & 0x0f) : (b & 0x07);
    // The length is checked before the loop reads any continuation byte, so a sequence cut off at
    // the end of the text is not read past.
    bool valid = len != 0 && i + len <= text.size();
    for (std::size_t k = 1; valid && k < len; ++k) {
      const auto t = static_cast<unsigned char>(text[i + k]);
      valid = (t & 0xc0) == 0x80;
      c = (c << 6) | (t & 0x3f);
    }
    // The least code point each length may encode, indexed by length. It rejects overlong forms:
    // 0xc0 0x80 decodes to 0, below the 0x80 that two bytes require. Surrogates and values over
    // 0x10ffff are rejected as well.
    constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    valid = valid && c >= kLeast[len] && c <= 0x10ffff && (c < 0xd800 || c > 0xdfff);
    if (!valid) {
      // Only one byte is consumed, so decoding resumes at the next one, which may begin a valid
      // character.
      out.push_back(text[i]);
      ++i;
      continue;
    }
    if (utf8 != nullptr)
      c = static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), utf8));
    else if (c >= 'A' && c <= 'Z')
      c += 'a' - 'A';
    put(c);
    // Advances by the source's length, not by the length put wrote.
    i += len;
  }
  return out;
}

// Indexed by the numeric value of ModuleId, so the order here must follow the enumeration. Too few
// labels would still compile and leave the last ones empty.
constexpr std::array<std::string_view, settings::MODULE_COUNT> kChipLabels{
    "Input",     "Crop",     "Denoise", "Capture", "Export",    "LUT",         "Exposure",  "WB",       "HDR",
    "Film",      "Spectral", "Optical", "Density", "Grain",     "Enlarger",    "Selective", "Colorize", "Paper",
    "Paper Dev", "Negative", "Scanner", "Sharpen", "Interface", "Performance", "Modules",   "Debug",    "About"};

}  // namespace

// std::get throws if the value is not Custom, so this relies on palette_index answering for every
// other kind of colour. Palette index 7 gives entry 2.
kit::Color32 preset_colour(const presets::PresetColour& colour) {
  if (const auto index = colour.palette_index()) return PRESET_PALETTE[*index % PRESET_PALETTE.size()];
  const auto& rgb = std::get<presets::PresetColour::Custom>(colour.value);
  return kit::Color32::from_rgb(rgb[0], rgb[1], rgb[2]);
}

// A query of white space alone trims to nothing and matches everything. Searching bytes is enough,
// since a valid UTF-8 sequence cannot match from the middle of another character.
bool matches(std::string_view name, std::string_view query) {
  const std::string q = lower(presets::trim_white_space(query));
  return q.empty() || lower(name).find(q) != std::string::npos;
}

// Keeps the order of the entries but returns copies, so a position in the result is not a position
// in `entries`.
std::vector<PresetEntry> matching(std::span<const PresetEntry> entries, std::string_view query) {
  std::vector<PresetEntry> out;
  for (const PresetEntry& e : entries)
    if (matches(e.preset.name, query)) out.push_back(e);
  return out;
}

// A value beyond the table gives "?" instead of reading past its end.
std::string_view chip_label(ModuleId id) {
  const auto i = static_cast<std::size_t>(id);
  return i < kChipLabels.size() ? kChipLabels[i] : std::string_view("?");
}

// A whole look shows only its count, even when that is 0. A partial preset names up to three
// modules in the order its container yields them; with five, three are named and "+2" stands for
// the rest.
std::string summary(const Preset& preset) {
  const std::size_t n = preset.modules.size();
  if (preset.mode == Mode::whole_look) return fmt::format("Full look · {} module{}", n, n == 1 ? "" : "s");
  if (n == 0) return "Partial · nothing";
  std::vector<std::string_view> labels;
  for (const auto& [id, value] : preset.modules) labels.push_back(chip_label(id));
  if (n <= 3) return fmt::format("Partial · {}", fmt::join(labels, ", "));
  return fmt::format("Partial · {}, +{}", fmt::join(std::span(labels).first(3), ", "), n - 3);
}

float chip_width_for(float label_width) {
  return 2.0f * m(&Metrics::presets_chip_pad) + label_width + m(&Metrics::presets_chip_glyph_gap) +
         m(&Metrics::presets_chip_glyph);
}

// Fills rows greedily in the given order. x is where the next chip would start, so it already
// includes the gap after the previous one. With a gap of 4 and a limit of 100, widths 40, 40 and
// 30 put x at 44, then 88, and 88 + 30 sends the third chip to a new row.
ChipRows rows_of_chips(std::span<const ModuleId> modules, const std::function<float(ModuleId)>& chip_width,
                       float max_width) {
  ChipRows rows(1);
  float x = 0.0f;
  const float gap = m(&Metrics::presets_chip_gap);
  for (ModuleId id : modules) {
    const float w = chip_width(id);
    // The test on x keeps a chip wider than the limit from leaving an empty row before it. A chip
    // that ends exactly at the limit stays.
    if (x > 0.0f && x + w > max_width) {
      rows.emplace_back();
      x = 0.0f;
    }
    rows.back().push_back(id);
    x += w + gap;
  }
  return rows;
}

// Two columns share the width left after one gap, and pictures are 3:2. A list 308 wide with a gap
// of 8 gives tiles of 150 by 100.
TileSize tile_size(float list_width) {
  const float tw = (list_width - m(&Metrics::presets_grid_gap)) / 2.0f;
  return {tw, tw * 2.0f / 3.0f};
}

float list_height(std::size_t n, PresetView view, float width) {
  const float row_h = m(&Metrics::presets_row_h);
  // An empty list still takes one row's height; the formulas below would otherwise count minus one
  // gap.
  if (n == 0) return row_h;
  const auto count = static_cast<float>(n);
  if (view == PresetView::list) return count * row_h + (count - 1.0f) * m(&Metrics::presets_row_gap);
  const TileSize t = tile_size(width);
  // Half of n rounded up, so that an odd last tile gets a line of its own: 5 presets take 3 lines.
  const auto lines = static_cast<float>(n - n / 2);
  return lines * (t.picture_h + m(&Metrics::presets_caption_h)) + (lines - 1.0f) * m(&Metrics::presets_grid_gap);
}

kit::Rect row_rect(std::size_t i, kit::Vec2 origin, float width) {
  const float h = m(&Metrics::presets_row_h);
  const float top = origin.y + static_cast<float>(i) * (h + m(&Metrics::presets_row_gap));
  return {{origin.x, top}, {origin.x + width, top + h}};
}

kit::Rect tile_picture(std::size_t i, kit::Vec2 origin, float width) {
  const TileSize t = tile_size(width);
  const float gap = m(&Metrics::presets_grid_gap);
  const auto column = static_cast<float>(i % 2);
  const auto line = static_cast<float>(i / 2);
  const kit::Vec2 min{origin.x + column * (t.width + gap),
                      origin.y + line * (t.picture_h + m(&Metrics::presets_caption_h) + gap)};
  return kit::Rect::from_min_size(min, {t.width, t.picture_h});
}

kit::Rect fitted(kit::Rect frame, float a, float b) {
  // Written as a negation so that NaN fails too. The result is an empty rectangle at the centre,
  // and no division by zero takes place.
  if (!(a > 0.0f && b > 0.0f)) return {frame.center(), frame.center()};
  // The smaller ratio lets both sides fit, and small pictures are enlarged as well. A 300 by 200
  // picture in a 150 by 150 frame scales by 0.5 to 150 by 100.
  const float scale = std::min(frame.width() / a, frame.height() / b);
  return kit::Rect::from_center_size(frame.center(), {a * scale, b * scale});
}

// Call this once the list's own action is in `result`, since a Preview is set only while that is
// empty. When nothing is hovered any more, the Preview carries no stem.
void settle_hover(PanelView& view, const std::optional<std::string>& candidate, std::optional<PresetAction>& result) {
  const std::optional<std::string> now = view.forced_hover ? view.forced_hover : view.menu ? view.menu : candidate;
  if (now != view.hovered && !result) result = presets::action::Preview{now};
  view.hovered = now;
}

std::optional<PresetAction> end_rename(PanelView& view, bool escape, bool lost_focus) {
  if (!view.rename) return std::nullopt;
  // Tested before the lost focus, so a frame that has both discards the text.
  if (escape) {
    view.rename.reset();
    view.rename_text.clear();
    return std::nullopt;
  }
  if (!lost_focus) return std::nullopt;
  // Both fields are emptied before the text is examined, so a blank name also ends the rename and
  // no later frame can commit it twice.
  const std::string stem = *std::exchange(view.rename, std::nullopt);
  std::string text = std::exchange(view.rename_text, {});
  if (presets::trim_white_space(text).empty()) return std::nullopt;
  return presets::action::Rename{stem, std::move(text)};
}

// Only one command leaves per frame; those of lower precedence are dropped, not queued.
std::optional<PresetAction> frame_result(bool import_clicked, bool pill_clicked, std::optional<PresetAction> list,
                                         bool reset_clicked) {
  if (import_clicked) return presets::action::Import{};
  if (pill_clicked) return presets::action::NewFromFrame{};
  if (list) return list;
  if (reset_clicked) return presets::action::ResetAll{};
  return std::nullopt;
}

// The query field and the trouble line each bring their own gap, so neither takes any room when
// absent.
float panel_height(const PanelView& view, float list_h, float trouble_h) {
  const float gap = m(&Metrics::row_gap);
  float h = 2.0f * m(&Metrics::card_pad) + m(&Metrics::presets_head_h) + gap;
  if (view.query_open) h += m(&Metrics::presets_query_h) + gap;
  h += list_h;
  if (trouble_h > 0.0f) h += trouble_h + gap;
  return h + gap + m(&Metrics::presets_foot_btn_h) + 2.0f * m(&Metrics::presets_foot_pad);
}

std::optional<std::string> trouble(const std::optional<std::string>& message,
                                   const std::optional<std::string>& status) {
  return message ? message : status;
}

std::array<MenuRow, 8> menu_rows(const Preset& preset) {
  std::size_t kept = 0;
  // Counts the look modules the preset lacks. Applying it layered keeps exactly these and applying
  // it whole resets them, hence the same number in both hints.
  for (ModuleId id : presets::LOOK_MODULES) kept += preset.modules.contains(id) ? 0 : 1;
  const std::size_t carried = preset.modules.size();
  const bool layered = preset.mode == Mode::layered;
  using K = MenuRowKind;
  return {{
      {fmt::format("keeps {}", kept), "check", "Apply, layered", false, layered, K::ApplyLayered},
      {fmt::format("resets {}", kept), "check-square", "Apply as whole look", false, !layered, K::ApplyWhole},
      {{}, "text-aa", "Rename", false, false, K::Rename},
      {{}, "arrow-counter-clockwise", "Overwrite from this frame", false, false, K::Overwrite},
      {fmt::format("{} of {}", carried, presets::LOOK_MODULES.size()), "sliders-horizontal", "Edit contents", false,
       false, K::EditContents},
      {{}, "squares-four", "Duplicate", false, false, K::Duplicate},
      {{}, "export", "Export", false, false, K::Export},
      {{}, "x", "Delete", true, false, K::Delete},
  }};
}

// Index 2 is Rename, so the rule separates the two ways to apply from the rest. The position
// depends on the order in menu_rows.
bool rule_before(std::size_t i, const MenuRow& row) { return i == 2 || row.danger; }

std::optional<PresetAction> menu_action(MenuRowKind kind, const std::string& stem) {
  namespace a = presets::action;
  switch (kind) {
    // The flag is true for a whole look and false for layered.
    case MenuRowKind::ApplyLayered: return a::Apply{stem, false};
    case MenuRowKind::ApplyWhole: return a::Apply{stem, true};
    // Renaming needs the preset's current name as well as its stem, so it goes through
    // start_rename.
    case MenuRowKind::Rename: return std::nullopt;
    case MenuRowKind::Overwrite: return a::AskOverwrite{stem};
    case MenuRowKind::EditContents: return a::EditContents{stem};
    case MenuRowKind::Duplicate: return a::Duplicate{stem};
    case MenuRowKind::Export: return a::Export{stem};
    case MenuRowKind::Delete: return a::Delete{stem};
  }
  return std::nullopt;
}

// The stem identifies the preset while the text starts from its display name; end_rename later
// takes both.
void start_rename(PanelView& view, const PresetEntry& entry) {
  view.rename = entry.stem;
  view.rename_text = entry.preset.name;
  view.rename_focus = true;
}

bool can_save(const PresetEditor& draft) {
  return !presets::trim_white_space(draft.name).empty() && !draft.chosen.empty();
}

void toggle_chip(PresetEditor& draft, ModuleId id) {
  // erase returns how many elements it removed, so 0 means the module was absent and has to be
  // added.
  if (!draft.chosen.erase(id)) draft.chosen.insert(id);
}

// No modulo here, unlike preset_colour: index 7 is painted with entry 2 but selects no swatch.
bool swatch_selected(const presets::PresetColour& colour, std::size_t i) {
  const auto index = colour.palette_index();
  return index && *index == i;
}

std::string_view mode_note(Mode mode) {
  return mode == Mode::layered ? "Changes only the modules it carries. Lands differently on two frames."
                               : "Resets everything it does not carry first, so it lands the same way every time.";
}

std::string includes_count(const PresetEditor& draft) {
  return fmt::format("{} of {} modules", draft.chosen.size(), draft.offered.size());
}

}  // namespace talvane::sidebar::presets_panel
