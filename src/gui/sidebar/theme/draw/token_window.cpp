#include "sidebar/theme/draw/token_window.hpp"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include <cmath>
#include <string>

#include "sidebar/theme/token_sections.hpp"

namespace talvane::sidebar::theme {

namespace {

const ImVec4 kAmber{224.0f / 255.0f, 160.0f / 255.0f, 48.0f / 255.0f, 1.0f};  // #e0a030ff

// The help card of a token's widgets: its name, what its group styles, its doc.
void token_group_header(std::string_view name, std::string_view doc) {
  ImGui::PushTextWrapPos(360.0f);
  ImGui::TextUnformatted(name.data(), name.data() + name.size());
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

void help_card(const TokenItem& item) {
  if (!ImGui::IsItemHovered()) return;
  ImGui::BeginTooltip();
  token_group_header(item.name, item.doc);
  ImGui::EndTooltip();
}

// One row: the number field, then the name (amber when moved, with the design value).
// `moved` was decided before the field ran, so an edit shows from the next frame on.
void token_row(TokenItem& item, bool moved) {
  ImGui::PushID(item.name.data(), item.name.data() + item.name.size());
  ImGui::DragFloat("##value", &item.value, 0.1f, 0.0f, 4000.0f, "%.3f", ImGuiSliderFlags_AlwaysClamp);
  help_card(item);
  ImGui::SameLine();
  const std::string name(item.name);
  if (moved) {
    ImGui::TextColored(kAmber, "%s", name.c_str());
    help_card(item);
    ImGui::SameLine();
    ImGui::TextDisabled("was %s", design_value_text(item.design).c_str());
    help_card(item);
  } else {
    ImGui::TextUnformatted(name.c_str());
    help_card(item);
  }
  ImGui::PopID();
}

void token_rows(std::vector<TokenItem> rows) {
  for (TokenItem& item : rows) {
    const bool moved = item.moved();
    token_row(item, moved);
  }
}

void token_section(std::string_view title, std::string_view filter, const std::vector<TokenRow>& working,
                   const std::vector<TokenRow>& design) {
  std::vector<TokenGroupView> groups = token_groups(working, design, filter);
  for (std::size_t i = 0; i < groups.size(); ++i) {
    // The identity leaves the counts out, so an edit never closes or reopens a group; a
    // group first seen while filtering starts open.
    const std::string id = fmt::format("{}###{}/{}/{}", groups[i].header(), title, groups[i].label, i);
    ImGui::SetNextItemOpen(!filter.empty(), ImGuiCond_Once);
    if (ImGui::CollapsingHeader(id.c_str())) {
      ImGui::Indent();
      token_rows(std::move(groups[i].items));
      ImGui::Unindent();
    }
  }
}

void design_tokens_body(std::string_view filter, Metrics& metric, Fonts& font) {
  Tokens design = Tokens::DESIGN;
  token_section("metric", filter, metric.fields(), design.metric.fields());
  ImGui::Dummy(ImVec2(0.0f, 8.0f));
  ImGui::TextUnformatted("font");
  token_section("font", filter, font.fields(), design.font.fields());
}

void design_tokens_actions(TokenEditorState& editor, ui::kit::Context& ctx) {
  if (ImGui::Button("Reset to design")) {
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
  if (ImGui::SliderFloat("##scale", &editor.scale, 0.5f, 1.5f, "%.3f")) {
    editor.scale = std::round(editor.scale / 0.005f) * 0.005f;
    const Tokens scaled = Tokens::scaled(Tokens::DESIGN, editor.scale);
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
  design_tokens_body(filter_text(editor.filter), editor.working.metric, editor.working.font);
  ImGui::EndChild();
}

}  // namespace

void design_tokens_window(TokenEditorState& editor, ui::kit::Context& ctx) {
  if (!editor.open) return;
  const Tokens before = editor.working;
  // The window keeps the toolkit's stock look, whatever the interface has set.
  ImGuiStyle& style = ImGui::GetStyle();
  const ImGuiStyle interface_style = style;
  ImGuiStyle stock;
  ImGui::StyleColorsDark(&stock);
  style = stock;
  ImGui::SetNextWindowPos(ImVec2(40.0f, 80.0f), ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowSize(ImVec2(340.0f, 600.0f), ImGuiCond_FirstUseEver);
  bool open = true;
  if (ImGui::Begin("Design tokens", &open)) contents(editor, ctx);
  ImGui::End();
  style = interface_style;
  editor.open = open;
  if (!(editor.working == before)) TOKENS.replace(editor.working);
}

}  // namespace talvane::sidebar::theme
