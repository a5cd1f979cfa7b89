/*
 * Edits the caller's string through a fixed buffer that is refilled each frame and handed to an
 * ImGui input placed over the given rectangle. The string is written back only on an accepted
 * edit.
 */
#include "ui/kit/text_field.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include <imgui.h>

namespace talvane::ui::kit {

TextFieldOutcome text_field(Ui& ui, Rect rect, Id id, std::string& text, const FontId& font, Color32 colour,
                            bool& focus, EscapeEdit escape) {
  const ScopedFont pushed(ui.ctx().fonts(), font, ui.ctx().pixels_per_point());
  std::array<char, 256> buffer{};
  // At most 255 bytes are copied, so the zeroed buffer always ends in a null.
  const std::size_t n = std::min(text.size(), buffer.size() - 1);
  std::memcpy(buffer.data(), text.data(), n);
  // Cut to the ui's clip rectangle, as the ui's painter is: a field scrolled out of its
  // area neither shows nor takes the pointer there.
  const Rect clip = ui.clip_rect();
  ImGui::PushClipRect(ImVec2(clip.min.x, clip.min.y),
                      ImVec2(std::max(clip.min.x, clip.max.x), std::max(clip.min.y, clip.max.y)), true);
  ImGui::PushID(static_cast<int>(id.value() & 0x7fffffff));
  // Centred vertically: a 30-point rectangle with a 20-point frame starts it 5 points down.
  ImGui::SetCursorScreenPos(ImVec2(rect.min.x, rect.min.y + (rect.height() - ImGui::GetFrameHeight()) / 2.0f));
  ImGui::PushItemWidth(std::max(rect.width(), 1.0f));
  ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, IM_COL32(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_FrameBgActive, IM_COL32(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_Text, colour.to_straight_abgr());
  // Applies to the next widget, so it must precede the input; the caller's request is cleared once
  // used.
  if (std::exchange(focus, false)) ImGui::SetKeyboardFocusHere();
  const bool edited = ImGui::InputText("##field", buffer.data(), buffer.size());
  TextFieldOutcome out;
  out.lost_focus = ImGui::IsItemDeactivated();
  // Escape takes the keyboard from the field.
  out.escape = (ImGui::IsItemActive() || out.lost_focus) && ui.ctx().key_pressed(Key::Escape);
  // On Escape, ImGui puts back the text from when editing began and reports that as an edit;
  // unless the caller wants Reverts, it is dropped and what was typed stays.
  if (edited && (!out.escape || escape == EscapeEdit::Reverts)) text.assign(buffer.data());
  ImGui::PopStyleColor(4);
  ImGui::PopItemWidth();
  ImGui::PopID();
  ImGui::PopClipRect();
  return out;
}

}  // namespace talvane::ui::kit
