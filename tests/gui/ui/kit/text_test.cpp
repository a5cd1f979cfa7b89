/*
 * Lays out text in a headless context with the application's fonts and checks the galleys: row
 * heights, wrapping, alignment, runs and the sizes built into the font atlas. A size that is not
 * in the atlas takes two frames: the first asks for it, and the next starts with it built.
 * Fonts::lay_out() hides this by running both frames, while the tests about rebuilding run their
 * frames one by one to see the state between them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/create_app.hpp"
#include "ui/kit/headless.hpp"

namespace talvane::ui::kit {
namespace {

// A headless context with the interface's own fonts, after one frame has built them.
struct Fonts {
  HeadlessContext h{{800.0f, 600.0f}};
  Fonts() {
    // Fonts must be installed before the first frame, since that frame builds them.
    app::install_fonts(h.ctx());
    h.run([](Context&) {});
  }
  // The galley of a frame run after the sizes `job` asks for were built.
  std::shared_ptr<const Galley> lay_out(const LayoutJob& job) {
    // This layout just asks for the sizes, and its galley is dropped; the one measured comes from
    // the second frame.
    h.run([&](Context& ctx) { ctx.layout(job); });
    // Shared ownership lets the galley outlive the frame that made it.
    std::shared_ptr<const Galley> g;
    h.run([&](Context& ctx) { g = ctx.layout(job); });
    return g;
  }
  std::string row_text(const Galley& g, std::size_t row) {
    std::string text;
    // A row holds no text of its own. It names a stretch of runs, and each run names a byte range
    // of the job's text, so joining the ranges gives the row back, trailing space included. A row
    // without runs gives an empty string.
    const GalleyRow& r = g.rows[row];
    for (std::size_t i = r.first_run; i < r.first_run + r.run_count; ++i)
      text += g.job.text.substr(g.runs[i].begin, g.runs[i].end - g.runs[i].begin);
    return text;
  }
};

TEST(Text, AFrameThatAsksForANewSizeGetsItFromTheNextFrame) {
  Fonts f;
  const LayoutJob job = LayoutJob::single("Drop RAW file here", FontId::proportional(31.0f), kWhite);
  std::optional<double> repaint;
  f.h.run([&](Context& ctx) {
    ctx.layout(job);
    EXPECT_TRUE(ctx.fonts().needs_rebuild()) << "31 points is not in the atlas yet";
  });
  // Read between the two frames, while it still tells what the asking frame wanted; 0 means
  // without delay.
  repaint = f.h.ctx().repaint_delay();
  EXPECT_EQ(repaint, 0.0) << "another frame comes to show the new size";
  // Counted before the second frame, because the rebuild belongs to that frame: by the time its
  // body runs, the size is there. The count must then have grown by exactly one.
  const std::size_t built = f.h.ctx().fonts().built_sizes();
  f.h.run([&](Context& ctx) {
    ctx.layout(job);
    EXPECT_FALSE(ctx.fonts().needs_rebuild());
  });
  EXPECT_EQ(f.h.ctx().fonts().built_sizes(), built + 1);
}

TEST(Text, SizesAreEmSizesOfTheFace) {
  Fonts f;
  const auto g = f.lay_out(LayoutJob::single("Hg", FontId::proportional(20.0f), kWhite));
  ASSERT_EQ(g->rows.size(), 1u);
  // Inter Tight spans (1984 + 494) / 2048 em from ascender to descender (its hhea and head).
  EXPECT_NEAR(g->rows[0].rect.height(), 20.0f * 2478.0f / 2048.0f, 1e-3f);
  const auto spaced = f.lay_out([] {
    LayoutJob job = LayoutJob::single("Hg", FontId::proportional(20.0f), kWhite);
    // A line height set on the section replaces the face's own height of about 24.2 points instead
    // of adding to it.
    job.sections[0].format.line_height = 40.0f;
    return job;
  }());
  EXPECT_EQ(spaced->rows[0].rect.height(), 40.0f);
}

TEST(Text, WrapsBetweenWordsAndAtLineBreaks) {
  Fonts f;
  const FontId font = FontId::proportional(13.0f);
  // Widths are measured first and wrap limits derived from them, so the test holds whatever the
  // glyphs' advances are.
  const float word = f.lay_out(LayoutJob::single("wordy", font, kWhite))->size().x;
  const float two_words = f.lay_out(LayoutJob::single("wordy wordy", font, kWhite))->size().x;

  // One point of slack lets two words fit for certain, while a third still needs far more.
  const auto wrapped = f.lay_out(LayoutJob::single("wordy wordy wordy", font, kWhite, two_words + 1.0f));
  ASSERT_EQ(wrapped->rows.size(), 2u);
  // The space at the break stays in the first row's text, so no character of the job is lost,
  // though the row's width doesn't count it.
  EXPECT_EQ(f.row_text(*wrapped, 0), "wordy wordy ");
  EXPECT_EQ(f.row_text(*wrapped, 1), "wordy");
  EXPECT_NEAR(wrapped->size().x, two_words, 1e-3f) << "a row's width leaves out its trailing space";
  EXPECT_NEAR(wrapped->rows[1].rect.min.y, wrapped->rows[0].rect.max.y, 1e-4f);

  // A word wider than the width breaks where it runs out.
  const auto broken = f.lay_out(LayoutJob::single("wordywordy", font, kWhite, word));
  // The limit is exactly the width of "wordy", and five letters still fit: a row may be as wide as
  // the limit.
  ASSERT_EQ(broken->rows.size(), 2u);
  EXPECT_EQ(f.row_text(*broken, 0), "wordy");

  const auto lines = f.lay_out(LayoutJob::single("a\n\nb", font, kWhite));
  // Two line breaks in a row make three rows, the middle one without runs.
  ASSERT_EQ(lines->rows.size(), 3u);
  EXPECT_EQ(lines->rows[1].run_count, 0u);
  EXPECT_GT(lines->rows[1].rect.height(), 0.0f) << "an empty line keeps its height";

  LayoutJob centred = LayoutJob::single("wordy wordy wordy", font, kWhite, two_words + 1.0f);
  centred.halign = Align::Center;
  const auto c = f.lay_out(centred);
  // The rows differ in width, so equal centres can't come from left alignment.
  EXPECT_NEAR(c->rows[1].rect.center().x, c->rows[0].rect.center().x, 1e-3f);
}

TEST(Text, SectionsKeepTheirFontsAndColours) {
  Fonts f;
  LayoutJob job;
  job.append("bold ", TextFormat{FontId{13.0f, FontFamily::named("InterTightSemiBold")}, Color32::from_rgb(255, 0, 0)});
  job.append("plain", TextFormat{FontId::proportional(13.0f), kWhite});
  const auto g = f.lay_out(job);
  // One run for each section, although both land on the same row.
  ASSERT_EQ(g->runs.size(), 2u);
  EXPECT_EQ(g->runs[0].section, 0u);
  EXPECT_EQ(g->runs[1].section, 1u);
  // The first run's width has to count the space that ends "bold ", or "plain" would start too far
  // left.
  EXPECT_NEAR(g->runs[1].pos.x, g->runs[0].width, 1e-4f);
}

TEST(Text, ImpossibleSizesRasteriseWithinTheBound) {
  Fonts f;
  // Each size is laid out twice, once to ask and once to use it. If the size were kept as given,
  // NaN would never compare equal to a built size and would ask for a rebuild on every frame.
  for (const float size : {1e9f, std::numeric_limits<float>::quiet_NaN(), -4.0f, 0.0f}) {
    f.h.run([&](Context& ctx) { ctx.layout(LayoutJob::single("A", FontId::proportional(size), kWhite)); });
    f.h.run([&](Context& ctx) { ctx.layout(LayoutJob::single("A", FontId::proportional(size), kWhite)); });
    EXPECT_FALSE(f.h.ctx().fonts().needs_rebuild()) << size;
  }
  // The four sizes share one context, so this bounds what they add together to the sizes built
  // before.
  EXPECT_LE(f.h.ctx().fonts().built_sizes(), 6u);
}

TEST(Text, EmHeightRatioReadsTheFacesTables) {
  // Data that can't be read as a face gives no ratio instead of a read past the end of the span.
  EXPECT_EQ(em_height_ratio(std::span<const std::uint8_t>()), std::nullopt);
  const std::uint8_t junk[64] = {0, 1, 0, 0, 0, 200};
  EXPECT_EQ(em_height_ratio(junk), std::nullopt) << "a table directory past the data";
}

}  // namespace
}  // namespace talvane::ui::kit
