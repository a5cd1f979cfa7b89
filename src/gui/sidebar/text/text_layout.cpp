/*
 * Lays out text with a chosen font, ink and wrapping, and shortens text that is too wide.
 * Single-line routines go through galley and wrapped ones hand the context a layout job with a
 * width. text_width measures by making a real galley on that same single-line path, so measured
 * and painted widths agree. Ink is picked at each call from the shared light flag.
 */
#include "sidebar/text/text_layout.hpp"

#include <vector>

#include "sidebar/theme/theme_choice.hpp"
#include "sidebar/theme/tokens.hpp"
#include "util/utf8.hpp"

namespace talvane::sidebar::text {

namespace {

// Relaxed order is enough because the flag only selects between constants and guards no other
// data.
bool light() { return theme::LIGHT.load(std::memory_order_relaxed); }

float note_size() { return theme::font(&theme::Fonts::note); }

}  // namespace

kit::FontFamily inter() { return kit::FontFamily::named("Inter"); }
kit::FontFamily inter_tight_medium() { return kit::FontFamily::named("InterTightMedium"); }
kit::FontFamily inter_tight_semibold() { return kit::FontFamily::named("InterTightSemiBold"); }

kit::Color32 ink() { return light() ? kit::Color32::from_gray(0x1a) : kit::Color32::from_gray(0xf0); }
kit::Color32 muted_ink() { return light() ? kit::Color32::from_gray(0x4a) : kit::Color32::from_gray(0xa3); }

GalleyRef galley(kit::Context& ctx, std::string text, const kit::FontId& font, kit::Color32 color) {
  return ctx.layout_no_wrap(std::move(text), font, color);
}

GalleyRef layout_job_galley(kit::Context& ctx, kit::LayoutJob job) { return ctx.layout(std::move(job)); }

// The weight picks a family and is not passed on as a number, so values above 2 look the same as
// 2.
GalleyRef galley_weighted(kit::Context& ctx, std::string_view text, float size, std::uint8_t weight) {
  const kit::FontFamily family = weight == 0   ? kit::FontFamily::proportional()
                                 : weight == 1 ? inter_tight_medium()
                                               : inter_tight_semibold();
  return galley(ctx, std::string(text), kit::FontId{size, family}, ink());
}

GalleyRef galley_ink(kit::Context& ctx, std::string_view text, const kit::FontId& font) {
  return galley(ctx, std::string(text), font, ink());
}

// Encodes the character as UTF-8 first, since galley takes a string: U+2026 becomes 0xE2 0x80
// 0xA6. The value is not checked, so callers must pass a valid code point.
GalleyRef galley_char(kit::Context& ctx, char32_t c, const kit::FontId& font, kit::Color32 color) {
  std::string utf8;
  if (c < 0x80) {
    utf8 += static_cast<char>(c);
  } else if (c < 0x800) {
    utf8 += static_cast<char>(0xC0 | (c >> 6));
    utf8 += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    utf8 += static_cast<char>(0xE0 | (c >> 12));
    utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    utf8 += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    utf8 += static_cast<char>(0xF0 | (c >> 18));
    utf8 += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    utf8 += static_cast<char>(0x80 | (c & 0x3F));
  }
  return galley(ctx, std::move(utf8), font, color);
}

GalleyRef galley_wrapped(kit::Context& ctx, std::string_view text, kit::Color32 color, float width) {
  return ctx.layout(kit::LayoutJob::single(std::string(text), kit::FontId{note_size(), inter()}, color, width));
}

GalleyRef galley_muted(kit::Context& ctx, std::string_view text, const kit::FontId& font) {
  return galley(ctx, std::string(text), font, muted_ink());
}

GalleyRef galley_muted_wrapped(kit::Context& ctx, std::string_view text, float width) {
  return ctx.layout(kit::LayoutJob::single(std::string(text), kit::FontId::proportional(note_size()), muted_ink(), width));
}

GalleyRef galley_medium(kit::Context& ctx, std::string_view text) {
  return galley(ctx, std::string(text), kit::FontId{note_size(), inter_tight_medium()}, ink());
}

float text_width(kit::Context& ctx, std::string_view text, const kit::FontId& font) {
  // The ink has no bearing on the width; it is there because a galley needs a colour.
  return galley_ink(ctx, text, font)->size().x;
}

float galley_sized(kit::Context& ctx, std::string_view text, float size) {
  return text_width(ctx, text, kit::FontId::proportional(size));
}

// Measures one candidate after another from the longest down, so a long text in a narrow space
// calls `width` about once per character dropped. The ellipsis is measured together with its
// prefix, not added on afterwards.
std::string elide_end(std::string_view text, float largest, FunctionRef<float(std::string_view)> width) {
  if (!(largest > 0.0f) || width(text) <= largest) return std::string(text);
  // Prefixes of k characters end where character k starts; the longest first.
  const std::vector<std::size_t> starts = char_starts(text);
  // Testing before decrementing lets the unsigned k reach 0 without wrapping round. At k = 0 the
  // prefix is empty and "…" is tried alone.
  for (std::size_t k = starts.size(); k-- > 0;) {
    std::string_view prefix = text.substr(0, starts[k]);
    // For "ab cd" the prefix "ab " becomes "ab", giving "ab…" with no space before the ellipsis.
    while (!prefix.empty() && (prefix.back() == ' ' || prefix.back() == '\t' || prefix.back() == '\n'))
      prefix.remove_suffix(1);
    std::string candidate = std::string(prefix) + "…";
    // Prefixes only get shorter, so the first that fits is the longest.
    if (width(candidate) <= largest) return candidate;
  }
  return {};
}

}  // namespace talvane::sidebar::text
