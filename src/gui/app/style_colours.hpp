#pragma once
// The toolkit's own widget looks set from the palette and the design tokens, once a
// frame after `LIGHT` is published: both theme styles get the foreground strokes of the
// palette in force (hovered #5c5c5c / #8a8a8a, pressed #1a1a1a / #f0f0f0, light / dark)
// and a panel-side resize grip of `row_gap`.
#include "ui/kit/context.hpp"

namespace talvane::app {

void apply_style_colours(ui::kit::Context& ctx);

}  // namespace talvane::app
