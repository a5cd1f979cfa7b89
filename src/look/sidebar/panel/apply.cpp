/*
 * Sends numbers and typed entries from outside the sidebar through the modules' control bodies.
 * For `--set`, collect_control_ids resolves the names, module_head describes a module's controls,
 * find_spec picks the entry kind for each number, and an Apply pass runs the module body with the
 * result. apply_module_values and apply_queued_values start from entries that already have a kind,
 * so they skip the description. Refusals come back in the Ctl's error list, and a failure does not
 * undo the passes that ran before it.
 */
#include "sidebar/panel/apply.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "logging/shown_value.hpp"
#include "sidebar/panel/app_modules_pages.hpp"


namespace talvane::sidebar::panel {

namespace {

using controls::ApplyEntry;
using controls::ControlId;
using controls::ControlSpec;
using controls::Ctl;
using controls::CtlOp;
using controls::SpecKind;
using modules::ModuleId;

// The option index a number names: negatives and NaN give 0, 2^64 and beyond the largest
// index, anything else is truncated toward zero.
std::uint64_t choice_position(float v) {
  // The negated comparison also catches NaN, for which every ordered comparison is false.
  // Converting NaN or an out-of-range float to an integer would be undefined behaviour.
  if (!(v > 0.0f)) return 0;
  if (v >= 18446744073709551616.0f) return UINT64_MAX;
  return static_cast<std::uint64_t>(v);
}

// An id with an out-of-range module kind gives nullopt, which equals no ModuleId, so the callers
// below pass over it.
std::optional<ModuleId> module_of(const ControlId& id) {
  if (id.module >= controls::CONTROL_MODULE_COUNT) return std::nullopt;
  return id.module_id();
}

}  // namespace

Result<std::vector<NamedValue>> collect_control_ids(std::span<const SetAssignment> assignments) {
  std::vector<NamedValue> out;
  for (const SetAssignment& a : assignments) {
    const auto id = controls::control_from_key(a.key);
    if (!id) return fail(fmt::format("--set: no control named {}", logging::shown_value(a.key)));
    out.push_back({*id, a.value});
  }
  return out;
}

ModuleHead module_head(ModuleId id, modules::ModuleContext& ctx) {
  ModuleHead head;
  modules::with_module(id, ctx, [&](modules::Module& m) {
    head.modified = m.is_modified();
    Ctl ctl = Ctl::describe();
    m.ui(ctl);
    head.specs = std::move(ctl.specs);
    head.count = ctl.band_count;
  });
  return head;
}

Result<std::optional<ApplyEntry>> find_spec(std::span<const ControlSpec> specs, std::vector<ControlId>* unclaimed,
                                            const NamedValue& value) {
  const auto match = std::ranges::find_if(specs, [&](const ControlSpec& s) { return s.id == value.id; });
  if (match == specs.end()) return std::optional<ApplyEntry>{};
  // Runs before the kind is looked at, so a triple counts as claimed even though the call then
  // fails.
  if (unclaimed) std::erase_if(*unclaimed, [&](const ControlId& c) { return c == value.id; });
  // The description decides the kind, not the number: 2.7 becomes Num 2.7 for a slider, an on flag
  // for a switch and index 2 for a choice.
  CtlOp op;
  switch (match->kind) {
    case SpecKind::Slider: op = CtlOp::of_num(value.value); break;
    case SpecKind::Switch: op = CtlOp::of_flag(value.value != 0.0f); break;
    case SpecKind::Triple: return fail(fmt::format("--set: {} takes no single value", match->id.key()));
    case SpecKind::Choice:
    case SpecKind::ChoiceGrid:
    case SpecKind::StockChoice: op = CtlOp::of_choice(choice_position(value.value)); break;
  }
  return std::optional<ApplyEntry>{ApplyEntry{value.id, op}};
}

Status apply_set_controls(modules::ModuleContext& ctx, std::span<const NamedValue> values) {
  if (values.empty()) return {};
  // Starts with the id of every value. Each module strikes off the ones its specs describe, and
  // whatever remains after the whole tab table is reported as undeclared.
  std::vector<ControlId> unclaimed;
  for (const NamedValue& v : values) unclaimed.push_back(v.id);
  for (const modules::TabDef& tab : modules::tab_table()) {
    for (const modules::ModuleDef& def : tab.modules) {
      // Spares modules that no value is addressed to both the describing pass and the Apply pass.
      if (std::ranges::none_of(values, [&](const NamedValue& v) { return module_of(v.id) == def.id; })) continue;
      const ModuleHead head = module_head(def.id, ctx);
      auto entries = modules::module_set_requests(values, def.id, head.specs, &unclaimed);
      if (!entries) return fail(entries.error());
      // The values name this module but none of its described controls; their ids stay in
      // `unclaimed` and fail the call at the end.
      if (entries->empty()) continue;
      Ctl ctl = Ctl::apply(*entries);
      modules::module_body(def.id, ctx, ctl);
      // Only the first refusal is reported, and modules later in tab order are not reached.
      if (!ctl.errors.empty()) return fail(ctl.errors.front());
    }
  }
  // Checked last, so the values that were declared have already gone through their controls when
  // this fails.
  if (!unclaimed.empty())
    return fail("--set named controls no module declares: " + controls::debug_text(std::span<const ControlId>(unclaimed)));
  return {};
}

Applied apply_module_values(modules::ModuleContext& ctx, std::span<const ApplyEntry> entries) {
  Applied out;
  std::vector<ModuleId> handled;
  for (const ApplyEntry& e : entries) {
    const auto id = module_of(e.id);
    // A module's first entry gathers all of that module's entries, so later ones find it in
    // `handled` and are skipped. Entries A1, B1, A2 run as module A with A1 and A2, then module B
    // with B1: one body pass per module.
    if (!id || std::ranges::find(handled, *id) != handled.end()) continue;
    handled.push_back(*id);
    std::vector<ApplyEntry> mine;
    for (const ApplyEntry& f : entries)
      if (module_of(f.id) == id) mine.push_back(f);
    Ctl ctl = Ctl::apply(mine);
    modules::module_body(*id, ctx, ctl);
    out.all_discrete = controls::combine_discrete(out.all_discrete, ctl.all_discrete);
    // A refusal does not stop the loop, unlike in apply_set_controls; the remaining modules still
    // run and their errors are appended.
    for (auto& err : ctl.errors) out.errors.push_back(std::move(err));
  }
  return out;
}

std::vector<std::string> apply_queued_values(modules::ModuleContext& ctx, ModuleId id, std::span<const ApplyEntry> entries,
                                             PanelOutcome& outcome) {
  if (entries.empty()) return {};
  Ctl ctl = Ctl::apply(entries);
  modules::module_body(id, ctx, ctl);
  fold_discrete(outcome.all_discrete, discrete_from_byte(ctl.all_discrete));
  return std::move(ctl.errors);
}

std::optional<float> spec_slider_default(std::span<const ControlSpec> specs, ControlId id) {
  for (const ControlSpec& s : specs)
    if (s.kind == SpecKind::Slider && s.id == id) return s.default_value;
  return std::nullopt;
}

std::vector<ModuleId> modified_modules(std::span<const ModuleId> ids, modules::ModuleContext& ctx) {
  std::vector<ModuleId> out;
  for (const ModuleId id : ids)
    if (modules::with_module(id, ctx, [](modules::Module& m) { return m.is_modified(); })) out.push_back(id);
  return out;
}

}  // namespace talvane::sidebar::panel
