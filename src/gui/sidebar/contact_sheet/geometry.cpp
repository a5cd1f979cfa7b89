/*
 * Works out where the sheet's parts lie, what they say and what a click selects. The functions
 * keep no state of their own: they return values, except the two click functions, which change the
 * SheetView they are given. menu_rows then reads the menu and selection that secondary_click left
 * there. Larger results rest on smaller ones, as bar_geometry does on foot_h and picture_rect on
 * picture_box. Metrics are read anew in each call, so results belong together only while the
 * tokens stay unchanged. Names taken from paths are checked as UTF-8 before they are returned.
 */
#include "sidebar/contact_sheet/geometry.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "sidebar/theme/tokens.hpp"
#include "util/assert.hpp"

namespace talvane::sidebar::contact_sheet {

using theme::metric;
using theme::Metrics;

namespace {

// Whether `s` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    // n is the number of continuation bytes the lead byte announces, and cp gathers the code
    // point's bits.
    std::size_t n = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      n = 1, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3, cp = c & 0x07;
    } else {
      // A continuation byte with no lead before it, or a byte from 0xF8 up, cannot start a
      // character.
      return false;
    }
    for (std::size_t k = 1; k <= n; ++k) {
      // The text ends in the middle of a character.
      if (i + k >= s.size()) return false;
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = cp << 6 | (d & 0x3F);
    }
    // kMin[n] is the smallest code point that needs n continuation bytes; anything below it is an
    // overlong form. C0 80 decodes to 0, which is under 0x80, and is refused.
    static constexpr std::uint32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n + 1;
  }
  return true;
}

// Invalid sequences each become U+FFFD.
std::string lossy_utf8(std::string_view s) {
  if (valid_utf8(s)) return std::string(s);
  std::string out;
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t len = 1;
    const auto c = static_cast<unsigned char>(s[i]);
    // The length is only a guess from the lead byte, and valid_utf8 decides below. A stray
    // continuation byte keeps length 1 and fails there.
    if (c >= 0xC0) len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    if (i + len <= s.size() && valid_utf8(s.substr(i, len))) {
      out.append(s.substr(i, len));
      i += len;
    } else {
      // Only one byte is skipped, so the scan picks up again at the next possible lead byte. A
      // cut-off E2 82 at the end therefore gives two replacement characters.
      out.append("\xEF\xBF\xBD");
      ++i;
    }
  }
  return out;
}

// Drops the whole string where lossy_utf8 would repair it, so callers get either the exact name or
// nothing.
std::string utf8_or_empty(const std::string& s) { return valid_utf8(s) ? s : std::string(); }

}  // namespace

float foot_h(std::size_t count) {
  if (count == 0) return 0.0f;
  const Metrics m = theme::TOKENS.read().metric;
  // Two item rows with the gap between them, the bar's inner pads, and the card pad below the bar.
  // With pad 8, item 28, gap 6 and card pad 10 this is 16 + 56 + 6 + 10 = 88.
  return 2.0f * m.sheet_bar_pad + 2.0f * m.sheet_bar_item_h + m.sheet_bar_gap + m.card_pad;
}

float BarGeometry::star_x(std::size_t k) const {
  // k counts from 0. With inner_left 20, pad 8, glyph 14 and step 18, star 2 is centred at 20 + 8
  // + 7 + 36 = 71.
  return inner_left + stars_pad + star_glyph / 2.0f + static_cast<float>(k) * star_step;
}

BarGeometry bar_geometry(float left, float right, float bottom, std::size_t selected) {
  const Metrics m = theme::TOKENS.read().metric;
  BarGeometry g;
  // foot_h includes the card pad below the bar, so the top is measured from the panel's bottom and
  // not from the bar's. `selected` must not be 0: foot_h would be 0 and the top would fall below
  // the bar's bottom.
  g.bar = {left + m.card_pad, bottom - foot_h(selected), right - m.card_pad, bottom - m.card_pad};
  g.inner_left = g.bar.left + m.sheet_bar_pad;
  g.inner_right = g.bar.right - m.sheet_bar_pad;
  g.y1 = g.bar.top + m.sheet_bar_pad;
  g.c1 = g.y1 + m.sheet_bar_item_h / 2.0f;
  g.y2 = g.y1 + m.sheet_bar_item_h + m.sheet_bar_gap;
  // Five glyphs have four gaps between them: pad 8, glyph 14 and gap 4 give 16 + 70 + 16 = 102.
  const float strip_w = 2.0f * m.sheet_bar_stars_pad + 5.0f * m.sheet_bar_star_glyph + 4.0f * m.sheet_bar_stars_gap;
  g.strip = {g.inner_left, g.y1, g.inner_left + strip_w, g.y1 + m.sheet_bar_item_h};
  g.star_step = m.sheet_bar_stars_gap + m.sheet_bar_star_glyph;
  g.stars_pad = m.sheet_bar_stars_pad;
  g.star_glyph = m.sheet_bar_star_glyph;
  return g;
}

std::size_t hovered_star(float x, const SheetRect& strip) {
  // The floor of 1 keeps the division below valid when the tokens are zero.
  const float step = std::max(metric(&Metrics::sheet_bar_star_glyph) + metric(&Metrics::sheet_bar_stars_gap), 1.0f);
  const float q = (x - (strip.left + metric(&Metrics::sheet_bar_stars_pad))) / step;
  // Written as a negation so that NaN also ends here, before the cast. The left pad counts as star
  // 0.
  if (!(q > 0.0f)) return 0;
  // A gap belongs to the star on its left, and the cap gives the right pad to star 4. With
  // strip.left 20, pad 8 and step 18, x = 70 gives 42 / 18 = 2.33, star 2.
  return static_cast<std::size_t>(std::min(std::floor(q), 4.0f));
}

LensMenuGeometry lens_menu_geometry(const SheetRect& panel, const std::optional<SheetRect>& anchor, std::size_t n) {
  const Metrics m = theme::TOKENS.read().metric;
  const float ax = anchor ? anchor->left : panel.left;
  const float ay = anchor ? anchor->bottom : panel.bottom;
  const float w = m.sheet_w;
  // Two points separate the rows. The height counts a full step for each row, so the last one has
  // that space below it too.
  const float step = m.sheet_row_h + 2.0f;
  const float h = 2.0f * m.sheet_padding + m.sheet_cap_h + static_cast<float>(n) * step;
  const float wx = ax, wy = ay + m.sheet_drop;
  // The min with 0 lets the menu move left but never right. With panel.right 400, card pad 10,
  // width 240 and an anchor at 200, the overhang is 390 - 440 = -50 and x becomes 150. The
  // vertical pull works the same way.
  const float x = wx + std::min((panel.right - m.card_pad) - (wx + w), 0.0f);
  const float y = wy + std::min((panel.bottom - m.card_pad) - (wy + h), 0.0f);
  LensMenuGeometry g;
  g.menu = {x, y, x + w, y + h};
  for (std::size_t k = 0; k < n; ++k) {
    const float top = y + m.sheet_padding + m.sheet_cap_h + static_cast<float>(k) * step;
    g.rows.push_back({x + m.sheet_padding, top, x + w - m.sheet_padding, top + m.sheet_row_h});
  }
  return g;
}

float cell_menu_height(float p) {
  const Metrics m = theme::TOKENS.read().metric;
  // Six rows, five gaps and two rules, each rule a line of thickness p with a margin on both
  // sides. The row count has to match what menu_rows returns.
  return 2.0f * m.sheet_pad_y + 6.0f * m.sheet_row + 5.0f * m.sheet_gap + 2.0f * (2.0f * m.sheet_rule_margin + p);
}

SheetRect cell_menu_rect(const SheetRect& box, float right, float bottom, float p) {
  const float w = metric(&Metrics::sheet_menu_width);
  const float h = cell_menu_height(p);
  // The menu hangs from the middle of the box's left edge, then is pulled back in the same way as
  // the lens menu, but with no card pad kept free.
  const float wx = box.left, wy = (box.top + box.bottom) / 2.0f;
  const float x = wx + std::min(right - (wx + w), 0.0f);
  const float y = wy + std::min(bottom - (wy + h), 0.0f);
  return {x, y, x + w, y + h};
}

PictureShape picture_shape(std::optional<std::pair<std::uint32_t, std::uint32_t>> tile) {
  if (!tile || tile->first == 0 || tile->second == 0) return PictureShape::Wide;
  const float r = static_cast<float>(tile->first) / static_cast<float>(tile->second);
  // The limits lie at nearly the same ratio on either side of 1, so slightly uneven tiles count as
  // square: 1080 x 1000 (1.08) is square, 900 x 1000 (0.9) is portrait.
  if (r > 1.1f) return PictureShape::Wide;
  if (r >= 0.91f) return PictureShape::Square;
  return PictureShape::Portrait;
}

SheetRect picture_box(const SheetRect& cell) {
  // The height follows from the width alone; the cell's own bottom plays no part.
  return {cell.left, cell.top, cell.right, cell.top + cell.width() / 1.5f};
}

SheetRect picture_rect(const SheetRect& cell, PictureShape shape) {
  const SheetRect box = picture_box(cell);
  const float w = box.width();
  // In a box 150 wide and 100 tall, a square picture is 100.5 wide and a portrait one 66.
  const float pw = shape == PictureShape::Wide ? w : shape == PictureShape::Square ? 0.67f * w : 0.44f * w;
  const float cx = (box.left + box.right) / 2.0f;
  return {cx - pw / 2.0f, box.top, cx + pw / 2.0f, box.bottom};
}

SheetRect cover_uv(const SheetRect& rect, std::uint32_t w, std::uint32_t h) {
  // The negated tests catch NaN as well as zero and negative sides. The whole texture is returned
  // then, and the divisions below are never reached.
  if (!(rect.width() > 0.0f) || !(rect.height() > 0.0f) || w == 0 || h == 0) return {0.0f, 0.0f, 1.0f, 1.0f};
  const float a = rect.width() / rect.height();
  const float t = static_cast<float>(w) / static_cast<float>(h);
  // Only the side in excess is cropped. A 300 x 200 texture in a square rect has a = 1 and t =
  // 1.5, so u is 0.333 and v is 0.5: the window spans 0.167 to 0.833 across and the full height.
  const float u = 0.5f * std::min(1.0f, a / t);
  const float v = 0.5f * std::min(1.0f, t / a);
  return {0.5f - u, 0.5f - v, 0.5f + u, 0.5f + v};
}

std::string rating_label(std::uint8_t low, std::uint8_t high) {
  if (low == 0 && high == 5) return "Any";
  if (low == high) return fmt::format("{}", low);
  return fmt::format("{} \u2013 {}", low, high);
}

std::string lens_label(const sheet::LensFilter& lens) {
  if (const auto* name = std::get_if<std::string>(&lens)) return *name;
  // The named lens was handled above, so whatever alternative is not LensAny ends as "Unknown".
  return std::holds_alternative<sheet::LensAny>(lens) ? "Any lens" : "Unknown";
}

std::vector<Chip> filter_chips(const sheet::SheetFilter& filter) {
  using sheet::LookFilter;
  // The look chips are the same for every filter and do not tell which look is active; only the
  // lens and stars labels come from `filter`.
  return {{Chip::Kind::Look, LookFilter::All, "All", "images"},
          {Chip::Kind::Look, LookFilter::Vanilla, "Vanilla", "circle-dashed"},
          {Chip::Kind::Look, LookFilter::Edited, "Edited", "sparkle"},
          {Chip::Kind::Lens, LookFilter::All, lens_label(filter.lens), "cylinder"},
          {Chip::Kind::Stars, LookFilter::All, rating_label(filter.rating_low, filter.rating_high), {}}};
}

ChipRows chip_rows(const std::vector<float>& widths, float width) {
  const float h = metric(&Metrics::sheet_chip_h);
  const float gap = metric(&Metrics::sheet_filter_gap);
  ChipRows out;
  float x = 0.0f, y = 0.0f;
  for (const float w : widths) {
    // x already includes the gap after the previous chip, but a gap after the last chip never
    // forces a wrap. For widths 60, 50 and 40 with gap 6 in a row of 120, the second ends at 116
    // and stays, while the third would end at 162 and wraps.
    if (x > 0.0f && x + w > width) {
      x = 0.0f;
      y += h + gap;
    }
    out.offsets.emplace_back(x, y);
    x += w + gap;
  }
  // An empty list still gets the height of one row.
  out.height = y + h;
  return out;
}

float folder_head_h(float inset, std::optional<float> filter_rows, std::uint8_t mode) {
  const Metrics m = theme::TOKENS.read().metric;
  float h = inset + m.sheet_btn + m.sheet_head_bottom;
  // The gap is added whenever a height is given, even 0, so the caller must pass nullopt when the
  // filter row is hidden.
  if (filter_rows) h += m.sheet_head_gap + *filter_rows;
  if (mode == 1) h += m.sheet_head_gap + m.sheet_crumb_h;
  return h;
}

std::vector<std::string> crumb_items(const std::filesystem::path& path) {
  std::vector<std::string> items;
  // relative_path drops the root, and dot components are skipped without being resolved: /a/../b
  // gives "a", "b".
  for (const std::filesystem::path& part : path.relative_path()) {
    const std::string s = part.string();
    if (s.empty() || s == "." || s == "..") continue;
    items.push_back(lossy_utf8(s));
  }
  // Erasing comes first, so the ellipsis is not counted among the three kept: a/b/c/d/e gives "…",
  // "c", "d", "e".
  if (items.size() >= 4) items.erase(items.begin(), items.end() - 3), items.insert(items.begin(), "\u2026");
  return items;
}

std::string folder_name(const std::filesystem::path& path) {
  // A path ending in a separator has an empty filename, and so an empty name here.
  const std::string name = path.filename().string();
  if (name == "." || name == "..") return {};
  return utf8_or_empty(name);
}

std::string caption_stem(const std::filesystem::path& path) { return utf8_or_empty(path.stem().string()); }

std::string elide_with(std::string_view text, float width, const std::function<float(std::string_view)>& measure) {
  if (text.empty()) return {};
  if (measure(text) <= width) return std::string(text);
  std::string kept(text);
  while (!kept.empty()) {
    // Steps back over continuation bytes to the lead byte, so the cut removes a whole character
    // and never leaves part of one.
    std::size_t cut = kept.size() - 1;
    while (cut > 0 && (static_cast<unsigned char>(kept[cut]) & 0xC0) == 0x80) --cut;
    kept.resize(cut);
    std::string candidate = kept + "\u2026";
    // The ellipsis is measured together with the kept text. The last pass measures it alone, so
    // "…" may be returned by itself, and the result is empty only when that is too wide as well.
    if (measure(candidate) <= width) return candidate;
  }
  return {};
}

void click_selection(SheetView& view, std::size_t index, const std::vector<std::size_t>& order, bool shift,
                     bool command) {
  // Shift wins over command. It adds to the selection and leaves the anchor in place, so a further
  // shift click again ranges from the same entry.
  if (shift) {
    const auto p = std::find(order.begin(), order.end(), index);
    if (p == order.end()) return;
    auto q = view.anchor ? std::find(order.begin(), order.end(), *view.anchor) : order.end();
    // With no anchor, or one no longer in `order`, the range shrinks to the clicked entry.
    if (q == order.end()) q = p;
    const auto [lo, hi] = std::minmax(p, q);
    // The range follows grid order, not index order: with order 4, 2, 7, 1, anchor 2 and a click
    // on 1, entries 2, 7 and 1 are added. The +1 makes the range include its last entry.
    view.selection.insert(lo, hi + 1);
  } else if (command) {
    // erase reports whether the entry was selected, which makes this a toggle. The anchor moves
    // here even when the entry was removed.
    if (!view.selection.erase(index)) view.selection.insert(index);
    view.anchor = index;
  } else {
    view.selection = {index};
    view.anchor = index;
  }
}

void secondary_click(SheetView& view, std::size_t index, const SheetRect& rect) {
  // An entry outside the selection clears it without being selected itself; menu_rows then falls
  // back to the menu's own entry. A click inside the selection keeps it, so the menu acts on all
  // of it.
  if (!view.selection.contains(index)) {
    view.selection.clear();
    view.anchor = index;
  }
  view.menu.emplace(index, rect);
}

std::uint8_t star_click(std::uint8_t rating, std::size_t j) {
  const auto stars = static_cast<std::uint8_t>(j + 1);
  return stars == rating ? 0 : stars;
}

std::array<CellMenuRow, 6> menu_rows(const SheetView& view, const Sheet& sheet, bool clipboard_holds_look) {
  TALVANE_ASSERT(view.menu.has_value(), "the cell menu is open");
  const std::size_t at = view.menu->first;
  std::vector<std::size_t> targets(view.selection.begin(), view.selection.end());
  if (targets.empty()) targets.push_back(at);
  const std::size_t n = targets.size();
  // Indices past the end of the entries, and entries not yet scanned, are not counted as edited.
  const std::size_t edited = static_cast<std::size_t>(std::count_if(targets.begin(), targets.end(), [&](std::size_t i) {
    return i < sheet.entries.size() && sheet.entries[i].scanned && sheet.entries[i].look.has_value();
  }));
  const std::string count = n == 1 ? std::string() : fmt::format("{} frames", n);
  // Open and Copy look act on the clicked entry alone, so they are disabled for several targets.
  // With three targets, two of them edited, Clear look shows "2 edited" but still carries all
  // three, while Export shows "3 frames".
  return {{
      {"image", "Open", {}, n != 1, false, action::Open{at}},
      {"copy", "Copy look", {}, n != 1, false, action::CopyLook{at}},
      {"clipboard", "Paste look", clipboard_holds_look ? count : std::string("from the open frame"), false, false,
       action::PasteLook{targets}},
      {"circle-dashed", "Clear look", edited >= 2 ? fmt::format("{} edited", edited) : std::string(), edited == 0, false,
       action::ClearLook{targets}},
      {"export", "Export", count, false, false, action::Export{targets}},
      {"trash", "Move to trash", count, false, true, action::Trash{targets}},
  }};
}

}  // namespace talvane::sidebar::contact_sheet
