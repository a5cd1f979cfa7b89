#pragma once
// Values written from outside the sidebar (`--set`, lists of control values applied in one
// go) go through the modules' own control bodies in an Apply pass, so they meet the same
// kind checks and conversions as an edit.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sidebar/ctl.hpp"
#include "sidebar/modules/module.hpp"
#include "sidebar/panel/outcome.hpp"
#include "sidebar/panel/set_assignment.hpp"
#include "util/result.hpp"

namespace talvane::sidebar::panel {

// A control and one number, as `--set` gives it.
struct NamedValue {
  controls::ControlId id;
  float value = 0.0f;
};

// The assignments' controls, in order; fails with "--set: no control named {}".
Result<std::vector<NamedValue>> collect_control_ids(std::span<const SetAssignment> assignments);

// Every control of the module, described by a Spec pass, and whether it is modified
// (asked before the body runs).
struct ModuleHead {
  std::vector<controls::ControlSpec> specs;
  std::optional<std::uint32_t> count;
  bool modified = false;
};
ModuleHead module_head(modules::ModuleId id, modules::ModuleContext& ctx);

// The named value as an apply entry built in the kind of the first description of its
// control: a slider takes Num, a switch Flag (on unless 0), a choice or stock picker
// Choice (negatives and NaN 0, 2^64 and beyond the largest index, anything else truncated
// toward zero; the control refuses a position beyond its options). None when no
// description names the control; a triple fails with "--set: {key} takes no single
// value". With `unclaimed`, every identity of that control is removed from it.
Result<std::optional<controls::ApplyEntry>> find_spec(std::span<const controls::ControlSpec> specs,
                                                      std::vector<controls::ControlId>* unclaimed,
                                                      const NamedValue& value);

// Writes every value through the control that declares it, module by module in tab
// order. Fails with the first value a control refused, or with "--set named controls no
// module declares: [...]".
Status apply_set_controls(modules::ModuleContext& ctx, std::span<const NamedValue> values);

// Typed entries, grouped by module in the order of each module's first entry; returns the
// combined all-discrete tri-state (2 for an empty list) and the refusals the controls
// recorded.
struct Applied {
  std::uint8_t all_discrete = 2;
  std::vector<std::string> errors;
};
Applied apply_module_values(modules::ModuleContext& ctx, std::span<const controls::ApplyEntry> entries);

// The values a card or group queued for one module this frame, in one Apply pass of its
// body, folded into the outcome's all-discrete tri-state; an empty list binds nothing.
// The refusals the controls recorded are returned.
std::vector<std::string> apply_queued_values(modules::ModuleContext& ctx, modules::ModuleId id,
                                             std::span<const controls::ApplyEntry> entries, PanelOutcome& outcome);

// The default of the first slider description of `id` (FilmStock, Selective and Colorize
// match on the module alone); none when no slider describes it.
std::optional<float> spec_slider_default(std::span<const controls::ControlSpec> specs, controls::ControlId id);

// The given modules, in order, that differ from their defaults.
std::vector<modules::ModuleId> modified_modules(std::span<const modules::ModuleId> ids, modules::ModuleContext& ctx);

}  // namespace talvane::sidebar::panel
