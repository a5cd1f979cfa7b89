#pragma once
// What the token editor starts from: its filter text, its working copy of the tokens,
// its scale factor and whether it is open.
#include <optional>
#include <string>

#include "sidebar/theme/tokens.hpp"

namespace talvane::sidebar::theme {

struct TokenEditorState {
  std::string filter;
  Tokens working = Tokens::DESIGN;
  float scale = 1.0f;
  bool open = false;
};

// With a start-up scale factor: the design scaled by it, open. Without: the design at
// scale 1, open exactly when `tune` asks for it.
TokenEditorState token_editor_start(std::optional<float> tune_scale, bool tune);

}  // namespace talvane::sidebar::theme
