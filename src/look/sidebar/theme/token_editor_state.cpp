/*
 * A start-up scale factor overrides `tune` and opens the editor, with `working` and `scale` set
 * from the same factor.
 */
#include "sidebar/theme/token_editor_state.hpp"

namespace talvane::sidebar::theme {

TokenEditorState token_editor_start(std::optional<float> tune_scale, bool tune) {
  TokenEditorState state;
  if (tune_scale) {
    state.working = Tokens::scaled(Tokens::DESIGN, *tune_scale);
    state.scale = *tune_scale;
    state.open = true;
  } else {
    state.open = tune;
  }
  return state;
}

}  // namespace talvane::sidebar::theme
