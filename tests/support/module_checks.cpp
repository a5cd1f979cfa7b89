/*
 * Runs a module's body or its record methods on a fixture and turns what comes back into values a
 * test can compare. The apply overloads narrow down to one that makes an Apply pass, while
 * describe makes a Describe pass whose specs expect_described then holds against a table. The
 * remaining helpers reach the module itself through with_module. Edits land in the fixture, so
 * successive calls on one fixture build on each other.
 */
#include "support/module_checks.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "json/read.hpp"

namespace talvane::testing {

using sidebar::controls::ApplyEntry;
using sidebar::controls::ControlId;
using sidebar::controls::ControlSpec;
using sidebar::controls::Ctl;
using sidebar::controls::CtlOp;
using sidebar::controls::ModuleId;
using sidebar::controls::OpKind;
using sidebar::controls::SpecKind;
using sidebar::modules::Module;
using sidebar::modules::ModuleId;

ApplyEntry entry(std::string_view key, CtlOp op) {
  const auto id = sidebar::controls::control_from_key(key);
  EXPECT_TRUE(id.has_value()) << key;
  // The expectation above does not stop the test, so an unknown key goes on as a default
  // ControlId.
  return ApplyEntry{id.value_or(ControlId{}), op};
}

Applied apply(ModuleFixture& fx, ModuleId id, std::span<const ApplyEntry> entries) {
  Ctl ctl = Ctl::apply(entries);
  const bool changed = sidebar::modules::module_body(id, fx.ctx, ctl);
  // Only Spec entries describe anything during an Apply pass.
  const bool any_spec = std::ranges::any_of(entries, [](const ApplyEntry& e) { return e.op.kind == OpKind::Spec; });
  if (!any_spec) {
    EXPECT_TRUE(ctl.specs.empty());
  }
  return {changed, std::move(ctl.errors), ctl.all_discrete, std::move(ctl.specs)};
}

Applied apply(ModuleFixture& fx, ModuleId id, const std::vector<ApplyEntry>& entries) {
  return apply(fx, id, std::span<const ApplyEntry>(entries));
}

Applied apply(ModuleFixture& fx, std::span<const ApplyEntry> entries) {
  // There must be at least one entry, as front() of an empty span is undefined. The whole span
  // goes to this one module, whichever modules the later entries name.
  const ModuleId kind = entries.front().id.module_id();
  return apply(fx, kind, entries);
}

Applied apply(ModuleFixture& fx, std::initializer_list<ApplyEntry> entries) {
  return apply(fx, std::span<const ApplyEntry>(entries.begin(), entries.size()));
}

Described describe(ModuleFixture& fx, ModuleId id) {
  Ctl ctl = Ctl::describe();
  // A Describe pass runs the same body as an Apply pass, so a true result here would mean that
  // merely drawing the module edits it.
  EXPECT_FALSE(sidebar::modules::module_body(id, fx.ctx, ctl));
  EXPECT_TRUE(ctl.errors.empty());
  return {std::move(ctl.specs), ctl.band_count};
}

void expect_described(const std::vector<ControlSpec>& got, ModuleId module, const std::vector<ExpectedControl>& want) {
  // The assertion returns from this function when the counts differ, which keeps got[i] below
  // within bounds. The caller's test goes on after it.
  ASSERT_EQ(got.size(), want.size()) << sidebar::modules::module_def(module).title;
  for (std::size_t i = 0; i < want.size(); ++i) {
    const ControlSpec& g = got[i];
    const ExpectedControl& w = want[i];
    SCOPED_TRACE(w.key);
    if (w.index) {
      EXPECT_EQ(g.id, ControlId::of(module, *w.index));
    }
    EXPECT_EQ(g.id.key(), w.key);
    // The switch picks the fields to compare by the wanted kind, so a row of another kind ends the
    // comparison here, and the rows after it are not looked at.
    ASSERT_EQ(g.kind, w.kind);
    switch (w.kind) {
      case SpecKind::Slider:
        EXPECT_EQ(g.slider, w.slider);
        // A row that gives only a default of 0.5 expects 0.5 both as the current value and as the
        // default; a row with value 0.8 expects 0.8 and 0.5.
        EXPECT_EQ(g.value, w.value.value_or(w.default_value));
        EXPECT_EQ(g.default_value, w.default_value);
        break;
      case SpecKind::Switch:
        EXPECT_EQ(g.label, w.label);
        EXPECT_EQ(g.state, w.state);
        break;
      case SpecKind::Choice:
      case SpecKind::ChoiceGrid:
        EXPECT_EQ(g.label, w.label);
        EXPECT_EQ(g.options, w.options);
        EXPECT_EQ(g.selected, w.selected);
        break;
      case SpecKind::StockChoice: EXPECT_EQ(g.stock_name, w.stock_name); break;
      case SpecKind::Triple: break;
    }
  }
}

bool modified(ModuleFixture& fx, ModuleId id) {
  return sidebar::modules::with_module(id, fx.ctx, [](Module& m) { return m.is_modified(); });
}

void reset(ModuleFixture& fx, ModuleId id) {
  sidebar::modules::with_module(id, fx.ctx, [](Module& m) { m.reset(); });
}

json::Value to_json(ModuleFixture& fx, ModuleId id) {
  auto v = sidebar::modules::with_module(id, fx.ctx, [](Module& m) { return m.to_json(); });
  EXPECT_TRUE(v) << v.error();
  return v.value_or(json::Value());
}

Status apply_json(ModuleFixture& fx, ModuleId id, std::string_view patch) {
  const auto p = json::parse(patch);
  EXPECT_TRUE(p) << patch << ": " << p.error();
  // A patch that does not parse has already failed the test and reaches the module as a default
  // Value.
  return sidebar::modules::with_module(id, fx.ctx, [&](Module& m) { return m.apply_json(p.value_or(json::Value())); });
}

}  // namespace talvane::testing
