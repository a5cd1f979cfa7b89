/*
 * Lays out short strings in a headless context and reads back the first section of each galley for
 * its family, size and colour, and measures widths. The palette flag and the live tokens are
 * global, so a case that changes one puts it back before it ends. Elision needs no font: it is fed
 * a made-up measure.
 */
#include "sidebar/text/text_layout.hpp"

#include <gtest/gtest.h>

#include "app/create_app.hpp"
#include "sidebar/theme/theme_choice.hpp"
#include "sidebar/theme/tokens.hpp"
#include "support/char_widths.hpp"
#include "ui/kit/headless.hpp"

namespace talvane::sidebar::text {
namespace {

// Holds the palette flag for one scope. The old value is saved before the new one is stored, and
// the destructor writes it back.
struct Palette {
  explicit Palette(bool light) : before(theme::LIGHT.load()) { theme::LIGHT.store(light); }
  ~Palette() { theme::LIGHT.store(before); }
  bool before;
};

struct Frame {
  kit::HeadlessContext h;
  Frame() { app::install_fonts(h.ctx()); }
  template <class F>
  auto run(F f) {
    // The callback handed to the context returns nothing, so the value leaves through this
    // variable; the result type must therefore be default-constructible and assignable.
    decltype(f(h.ctx())) result{};
    h.run([&](kit::Context& ctx) { result = f(ctx); });
    return result;
  }
};

const kit::FontFamily& family_of(const GalleyRef& g) { return g->job.sections.at(0).format.font.family; }

TEST(TextLayout, WeightsPickTheirFamilies) {
  Frame f;
  EXPECT_EQ(family_of(f.run([](auto& c) { return galley_weighted(c, "a", 12.0f, 0); })), kit::FontFamily::proportional());
  EXPECT_EQ(family_of(f.run([](auto& c) { return galley_weighted(c, "a", 12.0f, 1); })), inter_tight_medium());
  EXPECT_EQ(family_of(f.run([](auto& c) { return galley_weighted(c, "a", 12.0f, 2); })), inter_tight_semibold());
  // A weight past 2 still takes the semibold face.
  EXPECT_EQ(family_of(f.run([](auto& c) { return galley_weighted(c, "a", 12.0f, 7); })), inter_tight_semibold());
}

TEST(TextLayout, InkFollowsThePaletteAtEachCall) {
  Frame f;
  // Lays the text out anew at each call, so a colour remembered from the earlier palette would
  // show up here.
  auto colour = [&] {
    return f.run([](auto& c) { return galley_ink(c, "x", kit::FontId::proportional(12.0f)); })
        ->job.sections[0].format.color;
  };
  {
    Palette light(true);
    EXPECT_EQ(colour(), kit::Color32::from_gray(0x1a));
    EXPECT_EQ(muted_ink(), kit::Color32::from_gray(0x4a));
  }
  Palette dark(false);
  EXPECT_EQ(colour(), kit::Color32::from_gray(0xf0));
  EXPECT_EQ(muted_ink(), kit::Color32::from_gray(0xa3));
}

TEST(TextLayout, NoteSizedRoutinesFollowTheLiveToken) {
  Frame f;
  auto sizes = [&] {
    return std::array<float, 3>{
        f.run([](auto& c) { return galley_medium(c, "x"); })->job.sections[0].format.font.size,
        f.run([](auto& c) { return galley_wrapped(c, "x", kit::kWhite, 100.0f); })->job.sections[0].format.font.size,
        f.run([](auto& c) { return galley_muted_wrapped(c, "x", 100.0f); })->job.sections[0].format.font.size};
  };
  EXPECT_EQ(sizes(), (std::array<float, 3>{12.0f, 12.0f, 12.0f}));
  // Sizes are read from the live tokens at layout: 12 x 1.5 = 18.
  theme::TOKENS.replace(theme::Tokens::scaled(theme::Tokens::DESIGN, 1.5f));
  EXPECT_EQ(sizes(), (std::array<float, 3>{18.0f, 18.0f, 18.0f}));
  // The expectations above do not stop the test when they fail, so the design tokens are put back
  // either way.
  theme::TOKENS.replace(theme::Tokens::DESIGN);
  EXPECT_EQ(family_of(f.run([](auto& c) { return galley_wrapped(c, "x", kit::kWhite, 100.0f); })), inter());
}

TEST(TextLayout, WidthsAreThoseOfTheLaidOutText) {
  Frame f;
  f.run([](auto& c) { return text_width(c, "Film", kit::FontId::proportional(13.0f)); });  // builds the size
  const float width = f.run([](auto& c) { return text_width(c, "Film", kit::FontId::proportional(13.0f)); });
  const float sized = f.run([](auto& c) { return galley_sized(c, "Film", 13.0f); });
  EXPECT_GT(width, 10.0f);
  EXPECT_EQ(sized, width);
  const auto one = f.run([](auto& c) { return galley_char(c, U'—', kit::FontId::proportional(13.0f), kit::kWhite); });
  EXPECT_EQ(one->job.text, "\xE2\x80\x94");
}

TEST(TextLayout, ElideEnd) {
  struct Case {
    std::string_view text;
    float largest;
    std::string_view want;
  };
  // Ten units a character: the name measures 100 and just fits 100, and a limit of zero or less
  // means no limit. At 80, seven characters and the ellipsis would fit, but the seventh is a space
  // and is trimmed. At 5 not even the ellipsis fits. Accented letters count once, whatever their
  // bytes.
  const Case cases[] = {
      {"Portra 400", 100.0f, "Portra 400"},
      {"Portra 400", 0.0f, "Portra 400"},
      {"Portra 400", -3.0f, "Portra 400"},
      {"Portra 400", 90.0f, "Portra 4…"},
      {"Portra 400", 80.0f, "Portra…"},
      {"Portra 400", 70.0f, "Portra…"},  // "Portra " loses its space
      {"Portra 400", 15.0f, "…"},
      {"Portra 400", 5.0f, ""},
      {"Ünïcödé name", 50.0f, "Ünïc…"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(elide_end(c.text, c.largest, [](std::string_view s) { return testing::ten_per_char(s); }), c.want)
        << c.text << c.largest;
}

}  // namespace
}  // namespace talvane::sidebar::text
