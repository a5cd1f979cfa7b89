// The window's shortcuts, read once per frame before the panels draw, and the undo and
// redo of the look. No shortcut acts while a text field has the keyboard, nor (the undo
// and redo keys apart) while a widget has the keyboard's focus.
#include <limits>

#include "app/app.hpp"
#include "app/sheet_keys.hpp"
#include "ui/kit/focus.hpp"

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
  // A text field, or a widget the keyboard has focused (Enter and Space click it), takes
  // the keys.
  if (kit::keyboard_taken(ctx)) return;
  using kit::Key;
  auto pressed = [&](Key k) { return ctx.key_pressed(k, true); };
  const bool command = ctx.modifiers().ctrl;

  if (sheet_state_.sheet && !crop_edit_.editing && !pickers_.wb_eyedropper && !pickers_.pick.active()) {
    const std::optional<std::size_t> current =
        sheet_state_.current_cleared ? std::nullopt : current_entry(*sheet_state_.sheet, loaded_picture_.current_path);
    if (current || !sheet_state_.sheet_view.selection.empty())
      for (const auto& a : sheet_key_actions(ctx, current, sheet_state_.sheet_view.selection)) apply_sheet_action(a);
  }
  if (pressed(Key::Escape)) {
    if (crop_edit_.editing) {
      cancel_crop();
      ctx.request_repaint();
    } else if (pickers_.wb_eyedropper) {
      pickers_.wb_eyedropper = false;
      pickers_.wb_hover.reset();
    } else if (!sheet_state_.sheet_view.selection.empty()) {
      sheet_state_.sheet_view.selection.clear();
      sheet_state_.current_cleared = true;
    } else if (sheet_state_.sheet_view.confirm) {
      sheet_state_.sheet_view.confirm.reset();
    } else if (sheet_state_.sheet_view.expanded) {
      sheet_state_.sheet_view.expanded = false;
    }
  }
  if (pressed(Key::Enter) && crop_edit_.editing) commit_crop();
  auto& ratio = look_state_.look.further.crop_ratio;
  if (pressed(Key::A) && crop_edit_.editing) {
    ratio.aspect_preset = next_preset(ratio.aspect_preset);
    fit_crop_aspect();
  }
  if (pressed(Key::F) && crop_edit_.editing) {
    ratio.aspect_preset = ratio.aspect_preset == AspectPreset::Free ? AspectPreset::Square : AspectPreset::Free;
    fit_crop_aspect();
  }
  if (pressed(Key::V) && !command && crop_edit_.editing) {
    ratio.ratio_landscape = !ratio.ratio_landscape;
    fit_crop_aspect();
  }
  if (pressed(Key::C) && !command && !pickers_.wb_eyedropper && loaded_picture_.develop) {
    crop_key();
    ctx.request_repaint();
  }
  if (pressed(Key::W) && !pickers_.wb_eyedropper && !crop_edit_.editing) pickers_.wb_eyedropper = true;
  if (pressed(Key::F) && !pickers_.wb_eyedropper && !crop_edit_.editing) view_.reset();
  if (pressed(Key::Num1) && !pickers_.wb_eyedropper && !crop_edit_.editing) {
    view_.fit = false;
    view_.zoom = 1.0f / std::max(ctx.pixels_per_point(), std::numeric_limits<float>::min());
  }
}

UndoRedo App::undo_redo_keys(kit::Context& ctx) {
  if (ctx.wants_keyboard_input()) return UndoRedo::None;
  if (ctx.consume_key(kit::Key::Z, true)) return UndoRedo::Redo;
  if (ctx.consume_key(kit::Key::Z, false)) return UndoRedo::Undo;
  return UndoRedo::None;
}

void App::apply_undo_redo(kit::Context& ctx) {
  const UndoRedo request = std::exchange(look_state_.undo_request, UndoRedo::None);
  if (request == UndoRedo::None) return;
  std::optional<LookSnapshot> s = request == UndoRedo::Undo ? look_state_.undo.undo() : look_state_.undo.redo();
  if (!s) return;
  look_state_.look.params = std::move(s->params);
  look_state_.look.settings = std::move(s->settings);
  // An open crop tool closes on the crop the look had when it opened.
  if (crop_edit_.editing) cancel_crop();
  ctx.request_repaint();
}

}  // namespace talvane::app
