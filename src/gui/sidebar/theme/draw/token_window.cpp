/*
 * Draws the token editor with Dear ImGui and publishes its working copy when a frame has changed
 * it. design_tokens_window takes a snapshot, puts the stock style in place, runs contents,
 * restores the style and compares. contents handles the buttons, the scale and the filter before
 * it builds the token rows, so a reset or a new scale already shows in the rows of the same frame.
 * ImGui's push and pop, begin and end calls must stay paired throughout.
 */
#include "sidebar/theme/draw/token_window.hpp"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include <cmath>
#include <string>

#include "sidebar/text/text_layout.hpp"
#include "sidebar/theme/token_sections.hpp"

namespace talvane::sidebar::theme {

namespace {

const ImVec4 kAmber{224.0f / 255.0f, 160.0f / 255.0f, 48.0f / 255.0f, 1.0f};  // #e0a030ff

// Strong text: the toolkit's text size in the interface's semibold face.
void strong_text(ui::kit::Context& ctx, std::string_view text) {
  // The font applies until this object goes out of scope, so it has to outlive the text call.
  const ui::kit::ScopedFont strong(ctx.fonts(), {ctx.style().body.size, text::inter_tight_semibold()},
                                   ctx.pixels_per_point());
  // A string_view need not end in a zero byte, so both ends are passed.
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
}

// The help card of a token's widgets: its name, what its group styles, its doc.
void token_group_header(ui::kit::Context& ctx, std::string_view name, std::string_view doc) {
  ImGui::PushTextWrapPos(360.0f);
  strong_text(ctx, name);
  const std::string_view description = group_description(token_group(name));
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
  ImGui::TextUnformatted(description.data(), description.data() + description.size());
  ImGui::PopStyleColor();
  if (const std::string text = clean_doc(doc); !text.empty()) {
    ImGui::Dummy(ImVec2(0.0f, 4.0f));
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
  }
  ImGui::PopTextWrapPos();
}

// IsItemHovered asks about the widget submitted last, so this must directly follow the widget it
// explains. That is why token_row calls it after each one.
void help_card(ui::kit::Context& ctx, const TokenItem& item) {
  if (!ImGui::IsItemHovered()) return;
  ImGui::BeginTooltip();
  token_group_header(ctx, item.name, item.doc);
  ImGui::EndTooltip();
}

// One row: the number field, then the name (amber when moved, with the design value).
// `moved` was decided before the field ran, so an edit shows from the next frame on.
void token_row(ui::kit::Context& ctx, TokenItem& item, bool moved) {
  // Every field has the label "##value"; the token's name on the ID stack is what tells them
  // apart. Without it ImGui would take them for one widget.
  ImGui::PushID(item.name.data(), item.name.data() + item.name.size());
  // AlwaysClamp holds typed values to 0 to 4000 too, not only dragged ones.
  ImGui::DragFloat("##value", &item.value, 0.1f, 0.0f, 4000.0f, "%.3f", ImGuiSliderFlags_AlwaysClamp);
  help_card(ctx, item);
  ImGui::SameLine();
  const std::string name(item.name);
  if (moved) {
    // The name is passed as an argument to "%s", so a percent sign in it is not read as a format.
    ImGui::TextColored(kAmber, "%s", name.c_str());
    help_card(ctx, item);
    ImGui::SameLine();
    ImGui::TextDisabled("was %s", design_value_text(item.design).c_str());
    help_card(ctx, item);
  } else {
    ImGui::TextUnformatted(name.c_str());
    help_card(ctx, item);
  }
  ImGui::PopID();
}

void token_rows(ui::kit::Context& ctx, std::vector<TokenItem> rows) {
  for (TokenItem& item : rows) {
    const bool moved = item.moved();
    token_row(ctx, item, moved);
  }
}

void token_section(ui::kit::Context& ctx, std::string_view title, std::string_view filter,
                   const std::vector<TokenRow>& working, const std::vector<TokenRow>& design) {
  std::vector<TokenGroupView> groups = token_groups(working, design, filter);
  for (std::size_t i = 0; i < groups.size(); ++i) {
    // The identity leaves the counts out, so an edit never closes or reopens a group; a
    // group first seen while filtering starts open.
    const std::string id = fmt::format("{}###{}/{}/{}", groups[i].header(), title, groups[i].label, i);
    ImGui::SetNextItemOpen(!filter.empty(), ImGuiCond_Once);
    if (ImGui::CollapsingHeader(id.c_str())) {
      ImGui::Indent();
      token_rows(ctx, std::move(groups[i].items));
      ImGui::Unindent();
    }
  }
}

void design_tokens_body(ui::kit::Context& ctx, std::string_view filter, Metrics& metric, Fonts& font) {
  // A local copy, so the design rows are built from an object of their own and not from the shared
  // constant.
  Tokens design = Tokens::DESIGN;
  token_section(ctx, "metric", filter, metric.fields(), design.metric.fields());
  ImGui::Dummy(ImVec2(0.0f, 8.0f));
  strong_text(ctx, "font");
  token_section(ctx, "font", filter, font.fields(), design.font.fields());
}

void design_tokens_actions(TokenEditorState& editor, ui::kit::Context& ctx) {
  if (ImGui::Button("Reset to design")) {
    // Replaces the whole working copy, the tab icon switch included. The scale returns to 1 so
    // that the slider agrees with the values, and the filter is left as it is.
    editor.working = Tokens::DESIGN;
    editor.scale = 1.0f;
  }
  ImGui::SameLine();
  if (ImGui::Button("Copy changed lines")) ctx.copy_text(changed_lines_text(editor.working));
}

void contents(TokenEditorState& editor, ui::kit::Context& ctx) {
  design_tokens_actions(editor, ctx);
  ImGui::Separator();
  ImGui::TextUnformatted("scale all");
  ImGui::SameLine();
  // True only in a frame in which the slider changed its value, so edits to single tokens survive
  // while it rests.
  if (ImGui::SliderFloat("##scale", &editor.scale, 0.5f, 1.5f, "%.3f")) {
    // Snaps to steps of 0.005: 1.2334 is 246.68 steps, rounds to 247 and becomes 1.235.
    editor.scale = std::round(editor.scale / 0.005f) * 0.005f;
    // Scales from the design, not from the working values, so repeated moves do not compound.
    // Edits to single metrics and fonts are overwritten.
    const Tokens scaled = Tokens::scaled(Tokens::DESIGN, editor.scale);
    // Only the metrics and fonts are taken over, which leaves the tab icon switch as the user set
    // it.
    editor.working.metric = scaled.metric;
    editor.working.font = scaled.font;
  }
  ImGui::TextUnformatted("only");
  ImGui::SameLine();
  ImGui::InputText("##only", &editor.filter);
  ImGui::Checkbox("tab icons fill the box (off: each keeps its own size)", &editor.working.tab_icon_ink);
  ImGui::Text("%zu moved off the design", moved_count(editor.working));
  ImGui::Separator();
  ImGui::BeginChild("tokens");
  design_tokens_body(ctx, filter_text(editor.filter), editor.working.metric, editor.working.font);
  // EndChild is due whatever BeginChild returned.
  ImGui::EndChild();
}

}  // namespace

void design_tokens_window(TokenEditorState& editor, ui::kit::Context& ctx) {
  if (!editor.open) return;
  // Taken before any widget runs, so the comparison at the end catches a change from any of them:
  // a field, the slider, the checkbox or the reset.
  const Tokens before = editor.working;
  // The window keeps the toolkit's stock look, whatever the interface has set.
  ImGuiStyle& style = ImGui::GetStyle();
  // The style is global to the ImGui context, so the whole of it is saved here and put back after
  // End; otherwise later windows would be drawn in the stock look.
  const ImGuiStyle interface_style = style;
  ImGuiStyle stock;
  ImGui::StyleColorsDark(&stock);
  style = stock;
  // FirstUseEver applies only while ImGui has no stored placement for the window, so a moved or
  // resized window stays as the user left it.
  ImGui::SetNextWindowPos(ImVec2(40.0f, 80.0f), ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowSize(ImVec2(340.0f, 600.0f), ImGuiCond_FirstUseEver);
  bool open = true;
  // Begin returns false when the window is collapsed, and the contents are then skipped, but End
  // must be called all the same.
  if (ImGui::Begin("Design tokens", &open)) contents(editor, ctx);
  ImGui::End();
  style = interface_style;
  // The close button clears `open`. Edits made in that same frame are still published below.
  editor.open = open;
  if (!(editor.working == before)) TOKENS.replace(editor.working);
}

}  // namespace talvane::sidebar::theme
