/*
 * Turns one frame's key presses over the contact sheet into a list of actions for the caller to
 * carry out. `current_entry` looks up the open picture's index, which `sheet_key_actions` takes as
 * its `current` and prefers to the selection when it picks a target.
 */
#include "app/sheet_keys.hpp"

#include <algorithm>

namespace talvane::app {

namespace cs = sidebar::contact_sheet;
using ui::kit::Key;

std::optional<std::size_t> current_entry(const sheet::Sheet& sheet, const std::optional<std::filesystem::path>& open) {
  if (!open) return std::nullopt;
  const auto& entries = sheet.entries;
  const auto it =
      std::find_if(entries.begin(), entries.end(), [&](const sheet::SheetEntry& e) { return sheet::same_path(e.path, *open); });
  if (it == entries.end()) return std::nullopt;
  return static_cast<std::size_t>(it - entries.begin());
}

std::vector<cs::SheetAction> sheet_key_actions(const ui::kit::Context& ctx, std::optional<std::size_t> current,
                                               const std::set<std::size_t>& selection) {
  // The set is ordered, so its first element is the lowest selected index.
  const std::optional<std::size_t> target =
      current ? current : selection.empty() ? std::nullopt : std::optional(*selection.begin());
  const bool command = ctx.modifiers().ctrl;
  std::vector<cs::SheetAction> out;
  if (ctx.key_pressed(Key::Enter, true) && target) out.emplace_back(cs::action::Open{*target});
  if (command && ctx.key_pressed(Key::C, true) && target) out.emplace_back(cs::action::CopyLook{*target});
  if (command && ctx.key_pressed(Key::V, true)) {
    // Paste prefers the selection where copy prefers the current entry: with entry 4 current and 1
    // and 2 selected, copy reads 4 and paste writes 1 and 2.
    std::vector<std::size_t> indices(selection.begin(), selection.end());
    if (indices.empty() && target) indices.push_back(*target);
    out.emplace_back(cs::action::PasteLook{std::move(indices)});
  }
  return out;
}

}  // namespace talvane::app
