/*
 * Builds the viewport's two message cards as values that own their texts, which `spec` turns into
 * what the dialog draws. The flag beside a button's label marks the primary one.
 */
#include "app/viewport_cards.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace talvane::app {

sidebar::dialog::DialogSpec ViewportCard::spec() const {
  sidebar::dialog::DialogSpec s;
  s.title = title;
  s.body = body;
  s.buttons = buttons;
  return s;
}

ViewportCard open_error_card(std::string_view error) {
  return {"This file did not open", std::string(error), {{"Open another", true}}};
}

ViewportCard overwrite_card(std::span<const presets::PresetEntry> entries, std::string_view stem) {
  // Looks the preset up by its file stem, but the title shows the preset's own name; the stem
  // stands in when no entry matches.
  const auto it = std::ranges::find(entries, stem, &presets::PresetEntry::stem);
  const std::string name = it != entries.end() ? it->preset.name : std::string(stem);
  const std::size_t n = it != entries.end() ? it->preset.modules.size() : 0;
  return {fmt::format("Overwrite {}?", name),
          fmt::format("Its {} module{} are replaced by this frame's values. Frames already carrying it keep what "
                      "they have.",
                      n, n == 1 ? "" : "s"),
          {{"OVERWRITE", true}, {"Save As...", false}, {"Cancel", false}}};
}

}  // namespace talvane::app
