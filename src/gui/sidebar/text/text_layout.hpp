#pragma once
// The text layout routines every panel lays its words out with. Each fixes a font (size
// and family), an ink and whether the text wraps; painting is the caller's, with the
// painter of its own area. Colours follow `LIGHT` at the moment of each call; nothing is
// kept between calls. Main thread, during a frame.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "ui/kit/color.hpp"
#include "ui/kit/context.hpp"
#include "ui/kit/fonts.hpp"
#include "ui/kit/galley.hpp"
#include "util/function_ref.hpp"

namespace talvane::sidebar::text {

namespace kit = ui::kit;
using GalleyRef = std::shared_ptr<const kit::Galley>;

// The named families the window installs.
kit::FontFamily inter();
kit::FontFamily inter_tight_medium();
kit::FontFamily inter_tight_semibold();

// #1a1a1a in the light palette, #f0f0f0 in the dark.
kit::Color32 ink();
// #4a4a4a in the light palette, #a3a3a3 in the dark.
kit::Color32 muted_ink();

GalleyRef galley(kit::Context& ctx, std::string text, const kit::FontId& font, kit::Color32 color);
GalleyRef layout_job_galley(kit::Context& ctx, kit::LayoutJob job);
// Weight 0: the default proportional family; 1: "InterTightMedium"; any other: "InterTightSemiBold".
GalleyRef galley_weighted(kit::Context& ctx, std::string_view text, float size, std::uint8_t weight);
GalleyRef galley_ink(kit::Context& ctx, std::string_view text, const kit::FontId& font);
// The same as galley_ink.
inline GalleyRef galley_ink_str(kit::Context& ctx, std::string_view text, const kit::FontId& font) {
  return galley_ink(ctx, text, font);
}
GalleyRef galley_char(kit::Context& ctx, char32_t c, const kit::FontId& font, kit::Color32 color);
// In "Inter" at the live `note` size, wrapped to `width`.
GalleyRef galley_wrapped(kit::Context& ctx, std::string_view text, kit::Color32 color, float width);
GalleyRef galley_muted(kit::Context& ctx, std::string_view text, const kit::FontId& font);
// Muted ink in the default proportional family at the live `note` size, wrapped to `width`.
GalleyRef galley_muted_wrapped(kit::Context& ctx, std::string_view text, float width);
// Ink in "InterTightMedium" at the live `note` size.
GalleyRef galley_medium(kit::Context& ctx, std::string_view text);
// The width of the text laid out as the painting routines lay it out.
float text_width(kit::Context& ctx, std::string_view text, const kit::FontId& font);
// The width of the text in the default proportional family at `size`.
float galley_sized(kit::Context& ctx, std::string_view text, float size);

// The text as it fits `largest` by `width`: whole when it fits (or `largest` is 0 or less),
// else its longest prefix, trailing white space removed, followed by "…"; empty when not
// even "…" fits. Characters are whole UTF-8 sequences.
std::string elide_end(std::string_view text, float largest, FunctionRef<float(std::string_view)> width);

}  // namespace talvane::sidebar::text
