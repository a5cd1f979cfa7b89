/*
 * Lets one set of control declarations serve two purposes. In Mode::Spec each lookup answers with
 * a Spec op and the control methods add descriptions of themselves; otherwise lookup searches
 * entries_ for the control's id, and a matching value op is written into the caller's variable. A
 * method returns true when it wrote a value, even one equal to the old. Positions that do not
 * exist are collected in errors, while a value of the wrong kind ends in fatal. lookup also keeps
 * all_discrete up to date as entries are found.
 */
#include "sidebar/controls/ctl.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "sidebar/controls/stock_list.hpp"
#include "util/assert.hpp"

namespace talvane::sidebar::controls {

namespace {

// The shortest decimal that reads back to `v`, with a digit after the point, in exponent
// form when the magnitude is at least 1e16 or below 1e-4: 2.0, 1e-5, 0.5, 1e16.
std::string float_debug(float v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  // Zero needs its own branch: its magnitude is below 1e-4, so it would otherwise come out in
  // exponent form.
  if (v == 0.0f) return std::signbit(v) ? "-0.0" : "0.0";
  char buf[32];
  const auto end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific).ptr;
  const std::string e(buf, end);  // shortest digits: "-1.25e-05"
  const auto at = e.find('e');
  const int exponent = std::stoi(e.substr(at + 1));
  std::string sign, digits;
  // Separates the sign and the bare digits from the point, so that the point can be placed anew:
  // "-1.25e-05" gives "-" and "125", with exponent -5.
  for (char c : e.substr(0, at)) {
    if (c == '-') sign = "-";
    else if (c != '.') digits += c;
  }
  const float mag = std::fabs(v);
  // Writes the exponent without padding or a plus sign, so the example above becomes "-1.25e-5".
  if (mag >= 1e16f || mag < 1e-4f) {
    std::string m = digits.substr(0, 1);
    if (digits.size() > 1) m += "." + digits.substr(1);
    return fmt::format("{}{}e{}", sign, m, exponent);
  }
  std::string whole, frac;
  if (exponent >= 0) {
    // n is the number of digits before the point. 12.5 has digits "125" and exponent 1, so n is 2
    // and the parts are "12" and "5"; 1250 has the same digits with n 4, and the whole part is
    // filled up to "1250".
    const auto n = static_cast<std::size_t>(exponent) + 1;
    whole = digits.substr(0, std::min(n, digits.size()));
    if (whole.size() < n) whole.append(n - whole.size(), '0');
    frac = digits.size() > n ? digits.substr(n) : "";
  } else {
    whole = "0";
    // 0.05 has exponent -2, which puts one zero between the point and the digit 5.
    frac = std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  }
  return fmt::format("{}{}.{}", sign, whole, frac.empty() ? "0" : frac);
}

}  // namespace

std::string debug_text(const CtlOp& op) {
  switch (op.kind) {
    case OpKind::Num: return fmt::format("Num({})", float_debug(op.num));
    case OpKind::Flag: return fmt::format("Flag({})", op.flag);
    case OpKind::Choice: return fmt::format("Choice({})", op.choice);
    case OpKind::Draw: return "Draw";
    case OpKind::Skip: return "Skip";
    case OpKind::Spec: return "Spec";
  }
  return "Skip";
}

std::string_view kind_word(SpecKind kind) {
  switch (kind) {
    case SpecKind::Slider: return "slider";
    case SpecKind::Switch: return "switch";
    case SpecKind::Choice:
    case SpecKind::ChoiceGrid:
    case SpecKind::StockChoice: return "segmented control";
    case SpecKind::Triple: return "triple";
  }
  return "slider";
}

// Merges two all_discrete results. 0 means that a Num was met and wins over everything; 2 is
// neutral, so combining it with 1 gives 1 in either order, and only 2 with 2 stays 2.
std::uint8_t combine_discrete(std::uint8_t total, std::uint8_t result) {
  if (total == 0 || result == 0) return 0;
  if (total == 2) return result;
  return 1;
}

std::optional<CtlOp> Ctl::lookup(ControlId id) {
  if (mode_ == Mode::Spec) return CtlOp::of(OpKind::Spec);
  // The first entry with the id wins, and later ones for the same control are ignored. An id
  // without an entry gives nullopt, which the callers treat as no change.
  for (const ApplyEntry& e : entries_) {
    if (!(e.id == id)) continue;
    // Once a Num has been found the value stays 0; a later flag or choice cannot raise it again.
    if (all_discrete != 0) all_discrete = e.op.kind == OpKind::Num ? 0 : 1;
    return e.op;
  }
  return std::nullopt;
}

// The switch statements that call this have no break after the call, so they depend on fatal not
// returning; otherwise they would run on into the Spec case.
void Ctl::wrong_kind(ControlId id, SpecKind kind, const CtlOp& op) const {
  fatal(fmt::format("{} is declared as a {}, but a {} arrived for it", id.key(), kind_word(kind), debug_text(op)));
}

// Unlike a wrong kind this is recorded and the run goes on; the callers leave the stored choice as
// it was.
void Ctl::no_option(ControlId id, std::uint64_t position) {
  errors.push_back(fmt::format("{} has no option {}", id.key(), position));
}

void Ctl::add_slider_spec(ControlId id, const SliderSpec& spec, float value, float default_value) {
  ControlSpec s;
  s.kind = SpecKind::Slider;
  s.id = id;
  s.slider = spec;
  // Only the copy in the description loses its prefix; the caller's spec is untouched.
  s.slider.prefix.clear();
  s.value = value;
  s.default_value = default_value;
  add_spec(std::move(s));
}

// Serves the switch half of the paired controls outside Mode::Spec. An op that is not a value
// leaves `on` alone and returns false, while a number or a choice is fatal.
bool Ctl::take_flag(ControlId id, bool& on) {
  const auto op = lookup(id);
  if (!op || !op->is_value()) return false;
  if (op->kind != OpKind::Flag) wrong_kind(id, SpecKind::Switch, *op);
  on = op->flag;
  return true;
}

bool Ctl::slider(ModuleKind module, std::uint8_t index, float& value, const SliderSpec& spec, float default_value) {
  const ControlId id = ControlId::of(module, index);
  const auto op = lookup(id);
  if (!op) return false;
  switch (op->kind) {
    // Stored as it arrives: the limits in spec are not applied here.
    case OpKind::Num: value = op->num; return true;
    case OpKind::Flag:
    case OpKind::Choice: wrong_kind(id, SpecKind::Slider, *op);
    case OpKind::Spec: add_slider_spec(id, spec, value, default_value); return false;
    case OpKind::Draw:
    case OpKind::Skip: return false;
  }
  return false;
}

bool Ctl::int_slider(ModuleKind module, std::uint8_t index, std::uint8_t& value, std::uint8_t default_value,
                     const SliderSpec& spec) {
  const ControlId id = ControlId::of(module, index);
  const auto op = lookup(id);
  if (!op) return false;
  switch (op->kind) {
    case OpKind::Num: {
      // std::round rounds halves away from zero; NaN cannot arrive (values are checked
      // where they enter) but would clamp to 0.
      const float r = std::round(op->num);
      // The limits are tested before the cast because converting a float outside the range of
      // uint8_t is undefined. 2.5 is stored as 3, -4 as 0 and 300 as 255.
      value = !(r > 0.0f) ? 0 : r >= 255.0f ? 255 : static_cast<std::uint8_t>(r);
      return true;
    }
    case OpKind::Flag:
    case OpKind::Choice: wrong_kind(id, SpecKind::Slider, *op);
    case OpKind::Spec:
      add_slider_spec(id, spec, static_cast<float>(value), static_cast<float>(default_value));
      return false;
    case OpKind::Draw:
    case OpKind::Skip: return false;
  }
  return false;
}

bool Ctl::switch_(ModuleKind module, std::uint8_t index, std::string_view label, bool& value) {
  const ControlId id = ControlId::of(module, index);
  const auto op = lookup(id);
  if (!op) return false;
  switch (op->kind) {
    case OpKind::Flag: value = op->flag; return true;
    case OpKind::Num:
    case OpKind::Choice: wrong_kind(id, SpecKind::Switch, *op);
    case OpKind::Spec: {
      ControlSpec s;
      s.kind = SpecKind::Switch;
      s.id = id;
      s.label = label;
      // Reports the current state and returns false, since describing a switch does not change it.
      s.state = value;
      add_spec(std::move(s));
      return false;
    }
    case OpKind::Draw:
    case OpKind::Skip: return false;
  }
  return false;
}

// No op can write a triple: a value op is fatal, a Spec op adds a description with only the kind
// and the id, and the result is false on each path.
bool Ctl::triple(ModuleKind module, std::uint8_t index, std::string_view /*label*/, std::array<float, 3>& /*values*/) {
  const ControlId id = ControlId::of(module, index);
  const auto op = lookup(id);
  if (!op) return false;
  if (op->is_value()) wrong_kind(id, SpecKind::Triple, *op);
  if (op->kind == OpKind::Spec) {
    ControlSpec s;
    s.kind = SpecKind::Triple;
    s.id = id;
    add_spec(std::move(s));
  }
  return false;
}

namespace {

// Turns a stored byte back into an option position, the reverse of what choice_impl does when it
// writes. With the table {4, 0, 2}, a stored 2 is position 2 and a stored 3 has none; without a
// table the byte is the position itself.
std::optional<std::uint64_t> position_of(std::span<const std::uint8_t> table, std::size_t count, std::uint8_t stored) {
  if (table.empty()) return stored < count ? std::optional<std::uint64_t>(stored) : std::nullopt;
  for (std::size_t p = 0; p < table.size(); ++p)
    if (table[p] == stored) return p;
  return std::nullopt;
}

}  // namespace

bool Ctl::choice_impl(ControlId id, SpecKind kind, std::string_view label, std::span<const std::string_view> options,
                      std::span<const std::uint8_t> table, std::uint8_t& stored) {
  // The bounds test below compares the choice with options.size() only, so equal sizes are what
  // keep table[op->choice] in range.
  TALVANE_ASSERT(table.empty() || table.size() == options.size(), "an option table has one byte per option");
  const auto op = lookup(id);
  if (!op) return false;
  switch (op->kind) {
    case OpKind::Choice:
      if (op->choice >= options.size()) {
        no_option(id, op->choice);
        return false;
      }
      // Without a table the position itself must fit in a byte, so such a list can have at most
      // 256 options.
      stored = table.empty() ? static_cast<std::uint8_t>(op->choice) : table[op->choice];
      return true;
    case OpKind::Num:
    case OpKind::Flag: wrong_kind(id, kind, *op);
    case OpKind::Spec: {
      ControlSpec s;
      s.kind = kind;
      s.id = id;
      s.label = label;
      s.options.assign(options.begin(), options.end());
      // Left without a value when the stored byte matches no option, so the description shows no
      // selection instead of a wrong one.
      s.selected = position_of(table, options.size(), stored);
      add_spec(std::move(s));
      return false;
    }
    case OpKind::Draw:
    case OpKind::Skip: return false;
  }
  return false;
}

bool Ctl::choice(ModuleKind module, std::uint8_t index, std::string_view label,
                 std::span<const std::string_view> options, std::span<const std::uint8_t> table,
                 std::uint8_t& stored) {
  return choice_impl(ControlId::of(module, index), SpecKind::Choice, label, options, table, stored);
}

bool Ctl::choice_grid(ModuleKind module, std::uint8_t index, std::span<const std::string_view> options,
                      std::uint8_t& stored) {
  return choice_impl(ControlId::of(module, index), SpecKind::ChoiceGrid, {}, options, {}, stored);
}

bool Ctl::switch_choice(ModuleKind module, std::uint8_t switch_index, std::string_view label, bool& on,
                        std::uint8_t choice_index, std::span<const std::string_view> options, std::uint8_t& stored) {
  const ControlId sw = ControlId::of(module, switch_index);
  const ControlId ch = ControlId::of(module, choice_index);
  // Describes the pair as two controls with the same label, the switch first.
  if (mode_ == Mode::Spec) {
    switch_(module, switch_index, label, on);
    choice_impl(ch, SpecKind::Choice, label, options, {}, stored);
    return false;
  }
  // Both ids are looked up even when the flag has already changed something, because one set of
  // entries may carry values for both. A position out of range adds an error but keeps the
  // `changed` that the flag earned.
  bool changed = take_flag(sw, on);
  if (const auto op = lookup(ch)) {
    if (op->kind == OpKind::Choice) {
      if (op->choice >= options.size()) {
        no_option(ch, op->choice);
      } else {
        stored = static_cast<std::uint8_t>(op->choice);
        changed = true;
      }
    } else if (op->kind == OpKind::Num || op->kind == OpKind::Flag) {
      wrong_kind(ch, SpecKind::Choice, *op);
    }
  }
  return changed;
}

bool Ctl::switch_slider(ModuleKind switch_module, std::uint8_t switch_index, bool& on, ModuleKind slider_module,
                        std::uint8_t slider_index, float& value, const SliderSpec& spec, float default_value) {
  const ControlId sw = ControlId::of(switch_module, switch_index);
  const ControlId sl = ControlId::of(slider_module, slider_index);
  if (mode_ == Mode::Spec) {
    // The switch takes the slider's short name as its label when there is one, and the slider's
    // full label otherwise.
    switch_(switch_module, switch_index, spec.short_name.value_or(spec.label), on);
    slider(slider_module, slider_index, value, spec, default_value);
    return false;
  }
  // The flag is taken before the slider is looked at, so a number for the slider does not hide a
  // flag that came with it. The number then returns true whatever the flag did.
  bool changed = take_flag(sw, on);
  if (const auto op = lookup(sl)) {
    if (op->kind == OpKind::Num) {
      value = op->num;
      return true;
    }
    if (op->kind == OpKind::Flag || op->kind == OpKind::Choice) wrong_kind(sl, SpecKind::Slider, *op);
  }
  return changed;
}

// Stores a stock's id, not its position. The positions in an op count within the list chosen by
// `print`, so the same number can mean another stock in the other list.
bool Ctl::stock_choice(ModuleKind module, std::uint8_t index, bool print, std::string& stock_id) {
  const ControlId id = ControlId::of(module, index);
  const auto list = stock_list(print);
  std::optional<std::size_t> at;
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i].id == stock_id) at = i;
  // Outside Mode::Spec the error is added only if an entry names this control; applying values to
  // other controls stays silent about it.
  if (!at) {
    // A stored id that names no stock (from stored data): nothing is written.
    if (mode_ == Mode::Spec || lookup(id))
      errors.push_back(fmt::format("{} is set to {}, which no profile answers to", id.key(), stock_id));
    return false;
  }
  const auto op = lookup(id);
  if (!op) return false;
  switch (op->kind) {
    case OpKind::Choice:
      if (op->choice >= list.size()) {
        no_option(id, op->choice);
        return false;
      }
      stock_id = std::string(list[op->choice].id);
      return true;
    case OpKind::Num:
    case OpKind::Flag: wrong_kind(id, SpecKind::StockChoice, *op);
    case OpKind::Spec: {
      ControlSpec s;
      s.kind = SpecKind::StockChoice;
      s.id = id;
      // The description carries the current stock's name instead of a list of options; `at` is
      // known to hold a position here because the unknown id has already returned.
      s.stock_name = std::string(list[*at].name);
      add_spec(std::move(s));
      return false;
    }
    case OpKind::Draw:
    case OpKind::Skip: return false;
  }
  return false;
}

}  // namespace talvane::sidebar::controls
