#pragma once
// The look being edited and its history: the live render settings, the generation that
// counts their edits, the hashes the last renders were asked for, the look waiting to be
// applied, the exchange with the catalogue and the undo history.
#include <cstdint>
#include <optional>
#include <string>

#include "app/undo.hpp"
#include "film_simulation/render/render_params.hpp"
#include "presets/look.hpp"
#include "sheet/look_exchange.hpp"

namespace talvane::app {

struct LookState {
  settings::RenderDefaults look;
  std::uint64_t generation = 0;
  std::uint64_t last_look_hash = 0;
  std::optional<presets::Look> pending_look;
  // The pending look is the opened picture's stored look: its history starts from it.
  bool pending_look_opens = false;
  // The modules of the last applied whole look that did not read, kept for the catalogue.
  presets::UnreadModules unread_look;
  sheet::LookExchange look_exchange;

  UndoHistory undo;
  // This frame's undo or redo: the keys', else the title bar's control's.
  UndoRedo undo_request = UndoRedo::None;

  // The hash of the live render parameters and stage settings.
  std::uint64_t settings_hash() const;
  // The hash of what the viewport's renders read: the settings hash's values less those
  // of switched-off modules and of a denoise that is off, so that moving them asks for
  // no render.
  std::uint64_t render_hash() const;
  // The combined look hash: the render hash, mixed with the previewed preset's name.
  std::uint64_t look_hash(const std::optional<std::string>& previewed) const;
};

}  // namespace talvane::app
