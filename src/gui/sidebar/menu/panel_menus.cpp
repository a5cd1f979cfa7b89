/*
 * Draws three sidebar menus and hands their choices back in the panel's own result types. Each
 * SidebarMenus method opens a floating area over the window, runs one menu inside it and
 * translates the action the menu returns, if there is one. An empty optional means the menu
 * returned nothing this frame, while a dismissal comes back as a result of its own. Nothing is
 * kept here between frames.
 */
#include "sidebar/menu/panel_menus.hpp"

#include "sidebar/menu/context_menus.hpp"
#include "ui/kit/panels.hpp"

namespace talvane::sidebar::menu {

namespace {

using panel::ControlMenuResult;
using panel::HeadMenuResult;

kit::Rect rect_of(panel::PanelRect r) { return {{r.left, r.top}, {r.right, r.bottom}}; }

// Merges several lambdas into one callable so std::visit can pick the handler by the action's
// type. It has no deduction guide and relies on C++20 deducing the template arguments of an
// aggregate.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

ControlMenuResult control_result(const ControlMenuAction& action) {
  using K = ControlMenuResult::Kind;
  // There is no catch-all handler, so a new action type that converts to none of these stops the
  // build instead of being dropped silently.
  return std::visit(Overloaded{
                        [](const control::ToggleFavourite& a) { return ControlMenuResult{K::ToggleFavourite, a.id}; },
                        [](const control::AddToGroup& a) { return ControlMenuResult{K::AddToGroup, a.id, a.group}; },
                        [](const control::NewGroup& a) { return ControlMenuResult{K::NewGroup, a.id}; },
                        [](const control::ToggleBarPin& a) { return ControlMenuResult{K::ToggleBarPin, a.id}; },
                        [](const control::Switch& a) {
                          // Named initialisers set only the fields this kind uses; the others keep
                          // their defaults.
                          return ControlMenuResult{.kind = K::Switch, .control = a.id, .flag = a.value};
                        },
                        [](const control::ResetModule& a) {
                          return ControlMenuResult{.kind = K::ResetModule, .module = a.module};
                        },
                        [](const control::ShowModule& a) {
                          return ControlMenuResult{.kind = K::ShowModule, .module = a.module};
                        },
                        [](const control::ResetToDefault& a) {
                          return ControlMenuResult{.kind = K::ResetToDefault, .control = a.id, .value = a.value};
                        },
                        [](const Dismiss&) { return ControlMenuResult{}; },
                    },
                    action);
}

HeadMenuResult head_result(const HeadMenuAction& action) {
  using K = HeadMenuResult::Kind;
  return std::visit(Overloaded{
                        [](const head::PinSwitch& a) { return HeadMenuResult{K::PinSwitch, a.id}; },
                        [](const head::Curate& a) { return HeadMenuResult{.kind = K::Curate, .curation = a.target}; },
                        [](const head::Hide&) { return HeadMenuResult{.kind = K::Hide}; },
                        [](const Dismiss&) { return HeadMenuResult{}; },
                    },
                    action);
}

// `body` in a floating area over the window, named `name` under `ui`.
template <class F>
void floating(kit::Ui& ui, std::string_view name, F&& body) {
  // The callers capture a local by reference and read it right after this call, so the body has to
  // run before floating_area returns. The id joins the caller's id with the name, which keeps the
  // menus' areas apart.
  kit::floating_area(ui.ctx(), ui.id().with(name), ui.ctx().screen_rect(), body);
}

}  // namespace

std::optional<ControlMenuResult> SidebarMenus::control_menu(kit::Ui& ui, const panel::ControlMenuTarget& target,
                                                            SidebarState& state) {
  std::optional<ControlMenuResult> out;
  floating(ui, "control-menu", [&](kit::Ui& area) {
    if (const auto a = menu::control_menu(area, target, state)) out = control_result(*a);
  });
  return out;
}

std::optional<panel::GroupMenuResult> SidebarMenus::group_menu(kit::Ui& ui, const std::optional<std::string>& name,
                                                               panel::PanelRect head) {
  std::optional<panel::GroupMenuResult> out;
  floating(ui, "group-menu", [&](kit::Ui& area) {
    // The view points into the caller's string, which outlives this call; a missing name is passed
    // on as missing.
    const auto a = favs_group_menu(area, name ? std::optional<std::string_view>(*name) : std::nullopt, rect_of(head));
    if (!a) return;
    switch (*a) {
      case GroupMenuAction::Rename: out = panel::GroupMenuResult::Rename; break;
      case GroupMenuAction::Delete: out = panel::GroupMenuResult::Delete; break;
      case GroupMenuAction::Dismiss: out = panel::GroupMenuResult::Dismiss; break;
    }
  });
  return out;
}

std::optional<HeadMenuResult> SidebarMenus::head_menu(kit::Ui& ui, const panel::HeadMenuRequest& request) {
  std::optional<HeadMenuResult> out;
  // The pin byte is 2 when the request carries no module switch, otherwise 1 for pinned and 0 for
  // unpinned. The missing switch is tested first, so switch_pinned has no effect in that case.
  const std::uint8_t pin = request.module_switch.module == controls::ControlId::NO_MODULE ? 2
                           : request.switch_pinned                                        ? 1
                                                                                          : 0;
  floating(ui, "module-menu", [&](kit::Ui& area) {
    if (const auto a = module_head_menu(area, modules::module_def(request.module).title, rect_of(request.header), pin,
                                        request.module_switch))
      out = head_result(*a);
  });
  return out;
}

}  // namespace talvane::sidebar::menu
