#pragma once
// Passes over one module of a ModuleFixture and the checks of what they describe, shared
// by the module groups' tests.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.hpp"
#include "sidebar/controls/control_id.hpp"
#include "sidebar/ctl.hpp"
#include "sidebar/modules/module.hpp"
#include "support/module_fixture.hpp"
#include "util/result.hpp"

namespace talvane::testing {

// The apply entry for the control a key names; a key naming none fails the test.
sidebar::controls::ApplyEntry entry(std::string_view key, sidebar::controls::CtlOp op);

// What one Apply pass left behind.
struct Applied {
  bool changed = false;
  std::vector<std::string> errors;
  std::uint8_t all_discrete = 2;
  std::vector<sidebar::controls::ControlSpec> specs;  // from Spec entries, none without them
};

Applied apply(ModuleFixture& fx, sidebar::modules::ModuleId id, std::span<const sidebar::controls::ApplyEntry> entries);
Applied apply(ModuleFixture& fx, sidebar::modules::ModuleId id, const std::vector<sidebar::controls::ApplyEntry>& entries);
// Over the module owning the first entry's control.
Applied apply(ModuleFixture& fx, std::span<const sidebar::controls::ApplyEntry> entries);
Applied apply(ModuleFixture& fx, std::initializer_list<sidebar::controls::ApplyEntry> entries);

// One Describe pass, which must change nothing and refuse nothing.
struct Described {
  std::vector<sidebar::controls::ControlSpec> specs;
  std::optional<std::uint32_t> band_count;
};
Described describe(ModuleFixture& fx, sidebar::modules::ModuleId id);

// One described control as a table row expects it; only the fields of its kind are
// compared.
struct ExpectedControl {
  std::optional<std::uint8_t> index{};  // when given, the identity is (module, index)
  std::string_view key;
  sidebar::controls::SpecKind kind;
  std::string_view label{};  // Switch, Choice, ChoiceGrid
  bool state = false;        // Switch
  sidebar::controls::SliderSpec slider{};  // Slider
  std::optional<float> value{};            // Slider: the current value; the default when absent
  float default_value = 0.0f;              // Slider
  std::vector<std::string_view> options{};        // Choice, ChoiceGrid
  std::optional<std::uint64_t> selected{};        // Choice, ChoiceGrid
  std::string_view stock_name{};                  // StockChoice
};

// The described controls of `module`, in order, against the table.
void expect_described(const std::vector<sidebar::controls::ControlSpec>& got, sidebar::controls::ModuleId module,
                      const std::vector<ExpectedControl>& want);

bool modified(ModuleFixture& fx, sidebar::modules::ModuleId id);
void reset(ModuleFixture& fx, sidebar::modules::ModuleId id);
// The module's JSON value; a refusal fails the test.
json::Value to_json(ModuleFixture& fx, sidebar::modules::ModuleId id);
// The patch is JSON text, which must parse.
Status apply_json(ModuleFixture& fx, sidebar::modules::ModuleId id, std::string_view patch);

}  // namespace talvane::testing
