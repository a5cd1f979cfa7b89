#pragma once
// Which characters a font of the atlas can draw.
#include <string>
#include <string_view>

#include "ui/kit/context.hpp"

namespace talvane::ui::kit {

// The characters of `text` (UTF-8) that the atlas's font for `font` at this frame's
// pixels per point lacks, in order, each once; all of them while the atlas holds no font.
std::u32string missing_glyphs(Context& ctx, const FontId& font, std::string_view text);

}  // namespace talvane::ui::kit
