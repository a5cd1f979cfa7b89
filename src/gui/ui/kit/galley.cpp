/*
 * Turns text with per-section formats into rows and runs placed in points from the block's top
 * left. `layout` resolves a font per section, cuts the text into glyphs and rows, measures the
 * rows, then merges neighbouring glyphs into runs. Byte offsets into the job's text and section
 * indices tie these stages together, so the galley keeps the job beside its runs.
 */
#include "ui/kit/galley.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "ui/kit/fonts.hpp"

namespace talvane::ui::kit {

LayoutJob LayoutJob::single(std::string text, FontId font, Color32 color, float wrap_width) {
  LayoutJob job;
  job.text = std::move(text);
  // The size comes from `job.text`, since `text` has already been moved from.
  job.sections.push_back(LayoutSection{0, job.text.size(), TextFormat{std::move(font), color, std::nullopt}});
  job.wrap_width = wrap_width;
  return job;
}

void LayoutJob::append(std::string_view piece, TextFormat format) {
  const std::size_t begin = text.size();
  text += piece;
  sections.push_back(LayoutSection{begin, text.size(), std::move(format)});
}

namespace {

struct Glyph {
  std::size_t begin = 0, end = 0;
  std::size_t section = 0;
  float advance = 0.0f;
  bool space = false;
};

struct SectionFont {
  ResolvedFont font;
  float row_height = 0.0f;
};

}  // namespace

std::shared_ptr<const Galley> layout(FontAtlas& atlas, float pixels_per_point, LayoutJob job) {
  auto galley = std::make_shared<Galley>();
  std::vector<SectionFont> fonts;
  // One entry per section, empty ones included, so a section's index also finds its font.
  for (const LayoutSection& s : job.sections) {
    const ResolvedFont font = atlas.resolve(s.format.font, pixels_per_point);
    fonts.push_back({font, s.format.line_height.value_or(font.draw_size)});
  }

  std::vector<std::vector<Glyph>> rows(1);
  std::vector<std::size_t> row_section(1, 0);  // for the height of a row without glyphs
  const float wrap = job.wrap_width;
  float row_x = 0.0f;
  for (std::size_t si = 0; si < job.sections.size(); ++si) {
    const LayoutSection& section = job.sections[si];
    const ResolvedFont& font = fonts[si].font;
    // Takes advances from the atlas font's size to points: drawn at 15 from a size of 30, an
    // advance of 16 counts as 8.
    const float scale = font.font ? font.draw_size / font.font->FontSize : 0.0f;
    const std::size_t end = std::min(section.end, job.text.size());
    if (rows.back().empty()) row_section.back() = si;
    for (std::size_t at = section.begin; at < end;) {
      unsigned int c = 0;
      const int len = ImTextCharFromUtf8(&c, job.text.data() + at, job.text.data() + end);
      // Moves at least one byte on, so the loop ends whatever the decoder returns.
      const std::size_t next = at + static_cast<std::size_t>(std::max(len, 1));
      if (c == '\n') {
        rows.emplace_back();
        row_x = 0.0f;
        row_section.push_back(si);
        at = next;
        continue;
      }
      // A character the atlas lacks is drawn once the atlas has taken it in.
      if (font.font && c > 0xFF && !font.font->FindGlyphNoFallback(static_cast<ImWchar>(c))) atlas.want_glyph(c);
      Glyph g{at, next, si, font.font ? font.font->GetCharAdvance(static_cast<ImWchar>(c)) * scale : 0.0f,
              c == ' ' || c == '\t'};
      at = next;
      // A space never wraps but hangs past the edge, and a glyph wider than the limit still gets a
      // row, as an empty row never breaks.
      if (!g.space && !rows.back().empty() && row_x + g.advance > wrap) {
        // Break after the row's last space that follows a word, else before this glyph.
        std::vector<Glyph>& row = rows.back();
        // With advances of 10 and a wrap of 45, the d of "ab cd" would reach 50: the row keeps "ab
        // " and c moves down, so d starts at 10. Leading spaces are no break point, as that would
        // leave a blank row.
        std::optional<std::size_t> space;
        bool word_before = false;
        for (std::size_t i = 0; i < row.size(); ++i) {
          if (!row[i].space)
            word_before = true;
          else if (word_before)
            space = i;
        }
        std::vector<Glyph> carried;
        if (space) {
          carried.assign(row.begin() + static_cast<std::ptrdiff_t>(*space + 1), row.end());
          row.resize(*space + 1);
        }
        row_x = 0.0f;
        for (const Glyph& p : carried) row_x += p.advance;
        // May reallocate `rows`, so `row` must not be used after this.
        rows.push_back(std::move(carried));
        row_section.push_back(si);
      }
      row_x += g.advance;
      rows.back().push_back(g);
    }
  }

  float y = 0.0f, widest = 0.0f;
  std::vector<float> widths;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const auto& row = rows[r];
    // A row's width leaves out its trailing spaces.
    std::size_t last = row.size();
    while (last > 0 && row[last - 1].space) --last;
    float width = 0.0f;
    for (std::size_t i = 0; i < last; ++i) width += row[i].advance;
    widths.push_back(width);
    widest = std::max(widest, width);
  }
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const auto& row = rows[r];
    // Without sections there is still one row but no font to index, hence the zero.
    float height = job.sections.empty() ? 0.0f : fonts[row_section[r]].row_height;
    for (const Glyph& g : row) height = std::max(height, fonts[g.section].row_height);
    // Rows align within the widest row, not the wrap width: a centred row of 60 under one of 100
    // starts at 20.
    const float offset = job.halign == Align::Min      ? 0.0f
                         : job.halign == Align::Center ? (widest - widths[r]) / 2.0f
                                                       : widest - widths[r];
    GalleyRow out;
    out.rect = Rect{{offset, y}, {offset + widths[r], y + height}};
    out.first_run = galley->runs.size();
    float x = offset;
    for (std::size_t i = 0; i < row.size();) {
      GlyphRun run{row[i].begin, row[i].begin, row[i].section, {x, 0.0f}, 0.0f};
      // Bytes outside the sections also end a run, so its text range stays unbroken. The first
      // glyph always matches, so the outer loop advances.
      while (i < row.size() && row[i].section == run.section && row[i].begin == run.end) {
        run.end = row[i].end;
        run.width += row[i].advance;
        ++i;
      }
      // Centres each run in the row: a font 12 high in a row of 20 starts 4 down.
      run.pos.y = y + (height - fonts[run.section].font.draw_size) / 2.0f;
      x += run.width;
      galley->runs.push_back(run);
    }
    out.run_count = galley->runs.size() - out.first_run;
    galley->rows.push_back(out);
    y += height;
  }
  galley->rect = Rect{{0.0f, 0.0f}, {widest, y}};
  // Moved only now, as the loops above still read the sections and alignment.
  galley->job = std::move(job);
  return galley;
}

}  // namespace talvane::ui::kit
