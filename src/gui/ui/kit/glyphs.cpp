/*
 * Decodes the text one character at a time and collects each that the font resolved for this frame
 * has no glyph for.
 */
#include "ui/kit/glyphs.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <limits>

namespace talvane::ui::kit {

std::u32string missing_glyphs(Context& ctx, const FontId& font, std::string_view text) {
  const ImFont* atlas_font = ctx.fonts().resolve(font, ctx.pixels_per_point()).font;
  std::u32string missing;
  const char* p = text.data();
  const char* end = text.data() + text.size();
  while (p < end) {
    unsigned int c = 0;
    p += ImTextCharFromUtf8(&c, p, end);
    if (c == '\n' || missing.find(static_cast<char32_t>(c)) != std::u32string::npos) continue;
    // With a 16-bit `ImWchar`, U+1F600 would be cut to U+F600 and looked up as another character,
    // so it counts as missing without a lookup.
    const bool representable = c <= static_cast<unsigned int>(std::numeric_limits<ImWchar>::max());
    if (!atlas_font || !representable || !atlas_font->FindGlyphNoFallback(static_cast<ImWchar>(c)))
      missing.push_back(static_cast<char32_t>(c));
  }
  return missing;
}

}  // namespace talvane::ui::kit
