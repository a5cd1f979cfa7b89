// The window's shortcuts, read once per frame before the panels draw, and the undo and
// redo of the look. No shortcut acts while a text field has the keyboard.
#include <limits>

#include "app/app.hpp"
#include "app/sheet_keys.hpp"

namespace talvane::app {

namespace {

using settings::AspectPreset;

AspectPreset next_preset(AspectPreset p) {
  switch (p) {
    case AspectPreset::Free:
      return AspectPreset::Square;
    case AspectPreset::Square:
      return AspectPreset::Ratio4x3;
    case AspectPreset::Ratio4x3:
      return AspectPreset::Ratio3x2;
    case AspectPreset::Ratio3x2:
      return AspectPreset::Ratio16x9;
    case AspectPreset::Ratio16x9:
      return AspectPreset::Ratio5x4;
    case AspectPreset::Ratio5x4:
    case AspectPreset::Custom:
      break;
  }
  return AspectPreset::Free;
}

}  // namespace

void App::key_actions(kit::Context& ctx) {
  if (ctx.wants_keyboard_input()) return;
  using kit::Key;
  auto pressed = [&](Key k) { return ctx.key_pressed(k, true); };
  const bool command = ctx.modifiers().ctrl;

  if (sheet_state.sheet && !crop_edit.editing && !pickers.wb_eyedropper && !pickers.pick.active()) {
    const std::optional<std::size_t> current = current_entry(*sheet_state.sheet, loaded_picture.current_path);
    if (current || !sheet_state.sheet_view.selection.empty())
      for (const auto& a : sheet_key_actions(ctx, current, sheet_state.sheet_view.selection)) apply_sheet_action(a);
  }
  if (pressed(Key::Escape)) {
    if (crop_edit.editing) {
      cancel_crop();
      ctx.request_repaint();
    } else if (pickers.wb_eyedropper) {
      pickers.wb_eyedropper = false;
      pickers.wb_hover.reset();
    } else if (!sheet_state.sheet_view.selection.empty()) {
      sheet_state.sheet_view.selection.clear();
    } else if (sheet_state.sheet_view.confirm) {
      sheet_state.sheet_view.confirm.reset();
    } else if (sheet_state.sheet_view.expanded) {
      sheet_state.sheet_view.expanded = false;
    }
  }
  if (pressed(Key::Enter) && crop_edit.editing) commit_crop();
  auto& ratio = look_state.look.further.crop_ratio;
  if (pressed(Key::A) && crop_edit.editing) {
    ratio.aspect_preset = next_preset(ratio.aspect_preset);
    fit_crop_aspect();
  }
  if (pressed(Key::F) && crop_edit.editing) {
    ratio.aspect_preset = ratio.aspect_preset == AspectPreset::Free ? AspectPreset::Square : AspectPreset::Free;
    fit_crop_aspect();
  }
  if (pressed(Key::V) && !command && crop_edit.editing) {
    ratio.ratio_landscape = !ratio.ratio_landscape;
    fit_crop_aspect();
  }
  if (pressed(Key::C) && !command && !pickers.wb_eyedropper && loaded_picture.develop) {
    crop_key();
    ctx.request_repaint();
  }
  if (pressed(Key::W) && !pickers.wb_eyedropper && !crop_edit.editing) pickers.wb_eyedropper = true;
  if (pressed(Key::F) && !pickers.wb_eyedropper && !crop_edit.editing) view.reset();
  if (pressed(Key::Num1) && !pickers.wb_eyedropper && !crop_edit.editing) {
    view.fit = false;
    view.zoom = 1.0f / std::max(ctx.pixels_per_point(), std::numeric_limits<float>::min());
  }
}

UndoRedo App::undo_redo_keys(kit::Context& ctx) {
  if (ctx.wants_keyboard_input()) return UndoRedo::None;
  if (ctx.consume_key(kit::Key::Z, true)) return UndoRedo::Redo;
  if (ctx.consume_key(kit::Key::Z, false)) return UndoRedo::Undo;
  return UndoRedo::None;
}

void App::apply_undo_redo(kit::Context& ctx) {
  const UndoRedo request = std::exchange(look_state.undo_request, UndoRedo::None);
  if (request == UndoRedo::None) return;
  std::optional<LookSnapshot> s = request == UndoRedo::Undo ? look_state.undo.undo() : look_state.undo.redo();
  if (!s) return;
  look_state.look.params = std::move(s->params);
  look_state.look.settings = std::move(s->settings);
  // An open crop tool closes on the crop the look had when it opened.
  if (crop_edit.editing) cancel_crop();
  ctx.request_repaint();
}

}  // namespace talvane::app
