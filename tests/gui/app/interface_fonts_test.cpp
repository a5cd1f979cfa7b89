// The interface fonts against the texts the program draws: every character of every
// string literal of the layers whose texts reach the window is in the atlas, in every
// family, so no text shows the toolkit's stand-in glyph.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/widget_frame.hpp"
#include "ui/kit/glyphs.hpp"

#include <imgui/imgui.h>

namespace talvane::app {
namespace {

namespace stdfs = std::filesystem;
namespace kit = ui::kit;

// The contents of the string literals in C++ source `text`, comments and character
// literals skipped; raw strings taken whole.
std::vector<std::string> string_literals(const std::string& text) {
  std::vector<std::string> out;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    const char c = text[i];
    if (c == '/' && i + 1 < n && text[i + 1] == '/') {
      i = text.find('\n', i);
      if (i == std::string::npos) break;
    } else if (c == '/' && i + 1 < n && text[i + 1] == '*') {
      i = text.find("*/", i + 2);
      if (i == std::string::npos) break;
      i += 2;
    } else if (c == 'R' && i + 1 < n && text[i + 1] == '"' &&
               (i == 0 || !(std::isalnum(static_cast<unsigned char>(text[i - 1])) || text[i - 1] == '_'))) {
      const std::size_t open = text.find('(', i + 2);
      if (open == std::string::npos) break;
      const std::string close = ")" + text.substr(i + 2, open - i - 2) + "\"";
      const std::size_t end = text.find(close, open + 1);
      if (end == std::string::npos) break;
      out.push_back(text.substr(open + 1, end - open - 1));
      i = end + close.size();
    } else if (c == '"' || c == '\'') {
      std::string literal;
      ++i;
      while (i < n && text[i] != c) {
        if (text[i] == '\\' && i + 1 < n) ++i;
        literal.push_back(text[i++]);
      }
      ++i;
      if (c == '"') out.push_back(std::move(literal));
    } else {
      ++i;
    }
  }
  return out;
}

TEST(InterfaceFonts, StringLiteralsAreReadWithoutTheirComments) {
  const std::string source = "// \"not\" this\nf(\"a \\\" b\", 'x', R\"x(raw \"q\")x\"); /* \"nor\" */ g(\"γ\");";
  EXPECT_EQ(string_literals(source), (std::vector<std::string>{"a \" b", "raw \"q\"", "γ"}));
}

TEST(InterfaceFonts, EveryDrawnTextHasItsGlyphs) {
  // Every printable ASCII character, and every character of the literals of the layers
  // whose texts the window draws.
  std::string texts;
  for (char c = 0x20; c < 0x7f; ++c) texts.push_back(c);
  std::set<std::string> non_ascii;
  for (const char* layer : {"look", "library", "gui"}) {
    for (const auto& entry : stdfs::recursive_directory_iterator(stdfs::path(TALVANE_SOURCE_DIR) / "src" / layer)) {
      const std::string ext = entry.path().extension().string();
      if (ext != ".cpp" && ext != ".hpp" && ext != ".inc") continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream buffer;
      buffer << in.rdbuf();
      for (const std::string& literal : string_literals(buffer.str()))
        if (std::any_of(literal.begin(), literal.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
          non_ascii.insert(literal);
    }
  }
  for (const std::string& literal : non_ascii) texts += literal;
  // The signs a look's controls show, whatever the sources say today.
  texts += "γ‰µ°³×·–—…→";

  testing::WidgetFrame w;
  const std::vector<kit::FontFamily> families{kit::FontFamily::proportional(),
                                              kit::FontFamily::named("InterTightMedium"),
                                              kit::FontFamily::named("InterTightSemiBold"),
                                              kit::FontFamily::named("Inter")};
  for (const float ppp : {1.0f, 2.0f}) {
    SCOPED_TRACE(ppp);
    w.h.ctx().set_pixels_per_point(ppp);
    // A frame asks for each family's size, the next builds them.
    for (int i = 0; i < 3; ++i)
      w.h.run_ui([&](kit::Ui& ui) {
        for (const kit::FontFamily& f : families) ui.painter().text({0, 0}, {}, "a", {12.0f, f}, {});
      });
    for (const kit::FontFamily& f : families) {
      const std::u32string missing = kit::missing_glyphs(w.h.ctx(), {12.0f, f}, texts);
      std::string listed;
      for (const char32_t c : missing) listed += fmt::format(" U+{:04X}", static_cast<unsigned>(c));
      EXPECT_TRUE(missing.empty()) << f.key() << " lacks" << listed;
    }
    const std::string ascii = texts.substr(0, 0x7f - 0x20);
    EXPECT_TRUE(kit::missing_glyphs(w.h.ctx(), {12.0f, kit::FontFamily::monospace()}, ascii).empty());
  }
}

// File and folder names in the scripts a user's files may carry: the interface fonts draw
// Latin, Greek and Cyrillic; the system's script fonts the rest, taken into the atlas for
// the characters a drawn name uses, when it first shows.
TEST(InterfaceFonts, NamesInEveryScriptHaveTheirGlyphs) {
  struct Name {
    const char* script;
    const char* text;
    const char* font_file;  // none: the interface fonts' own
  };
  const Name names[] = {
      {"Cyrillic", "Отпуск_Москва_2024.dng", nullptr},
      {"Latin Extended", "Łódź_Ærøskøbing_Ţară_Nguyễn_ǅ.nef", nullptr},
      {"Greek", "Ταξίδι_Αθήνα.arw", nullptr},
      {"Chinese", "北京旅行照片.cr3", "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"},
      {"Japanese", "東京の写真さくら.raf", "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"},
      {"Korean", "서울사진.orf", "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"},
      {"Hebrew", "ירושלים.dng", "/usr/share/fonts/truetype/freefont/FreeSans.ttf"},
      {"Arabic", "القاهرة.nef", "/usr/share/fonts/truetype/freefont/FreeSerif.ttf"},
      {"Thai", "กรุงเทพ.dng", "/usr/share/fonts/truetype/freefont/FreeSerif.ttf"},
  };
  testing::WidgetFrame w;
  const std::vector<kit::FontFamily> families{kit::FontFamily::proportional(),
                                              kit::FontFamily::named("InterTightMedium"),
                                              kit::FontFamily::named("InterTightSemiBold"),
                                              kit::FontFamily::named("Inter")};
  // The names drawn in every family; the frame after one that met new characters has them.
  for (int i = 0; i < 4; ++i)
    w.h.run_ui([&](kit::Ui& ui) {
      for (const Name& n : names)
        for (const kit::FontFamily& f : families) ui.painter().text({0, 0}, {}, n.text, {12.0f, f}, {});
    });
  for (const Name& n : names) {
    if (n.font_file && !stdfs::exists(n.font_file)) {
      ADD_FAILURE() << n.script << ": " << n.font_file << " is not installed (scripts/setup installs it)";
      continue;
    }
    for (const kit::FontFamily& f : families) {
      const std::u32string missing = kit::missing_glyphs(w.h.ctx(), {12.0f, f}, n.text);
      std::string listed;
      for (const char32_t c : missing) listed += fmt::format(" U+{:04X}", static_cast<unsigned>(c));
      EXPECT_TRUE(missing.empty()) << n.script << " in " << f.key() << " lacks" << listed;
    }
  }
}

// Greek, Cyrillic and Vietnamese are taken into the atlas only once a text asks for them,
// but from the interface faces, as if they were always there: the script fonts, which
// hold them too, give none of them.
TEST(InterfaceFonts, AskedGreekAndCyrillicComeFromTheInterfaceFaces) {
  const std::string text = "Ταξίδι_Αθήνα Отпуск_Москва Nguyễn";
  testing::WidgetFrame with_scripts;
  testing::WidgetFrame without_scripts;
  kit::FontDefinitions own = app::interface_fonts();
  ASSERT_FALSE(own.on_demand.empty()) << "scripts/setup installs the script fonts";
  own.on_demand.clear();
  without_scripts.h.ctx().set_fonts(own);
  const std::vector<kit::FontFamily> families{kit::FontFamily::proportional(), kit::FontFamily::named("Inter")};
  for (testing::WidgetFrame* w : {&with_scripts, &without_scripts})
    for (int i = 0; i < 4; ++i)
      w->h.run_ui([&](kit::Ui& ui) {
        for (const kit::FontFamily& f : families) ui.painter().text({0, 0}, {}, text, {12.0f, f}, {});
      });
  for (const kit::FontFamily& f : families) {
    const auto font_of = [&](testing::WidgetFrame& w) {
      return w.h.ctx().fonts().resolve({12.0f, f}, w.h.ctx().pixels_per_point()).font;
    };
    const ImFont* a = font_of(with_scripts);
    const ImFont* b = font_of(without_scripts);
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(kit::missing_glyphs(with_scripts.h.ctx(), {12.0f, f}, text).empty()) << f.key();
    for (const char32_t c : std::u32string_view(U"ΤαξίδιΑθήναОтпускМоскваễ")) {
      const ImFontGlyph* ga = a->FindGlyphNoFallback(static_cast<ImWchar>(c));
      const ImFontGlyph* gb = b->FindGlyphNoFallback(static_cast<ImWchar>(c));
      ASSERT_TRUE(ga && gb) << fmt::format("U+{:04X} in {}", static_cast<unsigned>(c), f.key());
      EXPECT_EQ(ga->AdvanceX, gb->AdvanceX) << fmt::format("U+{:04X} in {}", static_cast<unsigned>(c), f.key());
      EXPECT_EQ(ga->X1 - ga->X0, gb->X1 - gb->X0) << fmt::format("U+{:04X} in {}", static_cast<unsigned>(c), f.key());
    }
  }
}

}  // namespace
}  // namespace talvane::app
