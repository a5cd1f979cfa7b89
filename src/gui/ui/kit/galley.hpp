#pragma once
// Laid-out text: a string placed in rows of glyph runs for its fonts, colours and wrap
// width. A galley is made once and never changed; it is shared by reference and painted
// by the painter of whichever area shows it.
#include <cmath>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/kit/color.hpp"
#include "ui/kit/fonts.hpp"
#include "ui/kit/geometry.hpp"

namespace talvane::ui::kit {

struct TextFormat {
  FontId font;
  Color32 color = kWhite;
  // The row height in points; none: the font's own.
  std::optional<float> line_height;
};

// The bytes [begin, end) of the job's text in one format.
struct LayoutSection {
  std::size_t begin = 0;
  std::size_t end = 0;
  TextFormat format;
};

struct LayoutJob {
  std::string text;
  std::vector<LayoutSection> sections;
  // Rows break between words to stay within this width; infinity: only at line breaks.
  float wrap_width = INFINITY;
  // How rows narrower than the widest one sit in the galley.
  Align halign = Align::Min;

  static LayoutJob single(std::string text, FontId font, Color32 color, float wrap_width = INFINITY);
  void append(std::string_view piece, TextFormat format);
};

// Consecutive glyphs of one row in one section; `pos` is the run's top left in the galley.
struct GlyphRun {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::size_t section = 0;
  Vec2 pos;
  float width = 0.0f;
};

struct GalleyRow {
  Rect rect;
  std::size_t first_run = 0;
  std::size_t run_count = 0;
};

struct Galley {
  LayoutJob job;
  std::vector<GlyphRun> runs;
  std::vector<GalleyRow> rows;
  Rect rect;  // from (0, 0)

  Vec2 size() const { return rect.size(); }
};

class FontAtlas;

// Lays `job` out with the fonts of `atlas` at `pixels_per_point` (which asks the atlas
// for every size the job uses).
std::shared_ptr<const Galley> layout(FontAtlas& atlas, float pixels_per_point, LayoutJob job);

}  // namespace talvane::ui::kit
