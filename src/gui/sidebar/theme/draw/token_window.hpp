#pragma once
// The "Design tokens" window: a floating tool window in the toolkit's own stock style that
// edits the token editor's working copy of the design tokens and, in any frame in which
// that copy changed, publishes the whole of it to the live tokens, so every widget is
// measured and painted with the new values from the next frame on. It saves nothing.
#include "sidebar/theme/token_editor_state.hpp"
#include "ui/kit/context.hpp"

namespace talvane::sidebar::theme {

// One frame of the window; nothing at all while the editor is closed. Called near the
// end of the frame, after the panels and before the screenshot step.
void design_tokens_window(TokenEditorState& editor, ui::kit::Context& ctx);

}  // namespace talvane::sidebar::theme
