// The module header's first step: the declarations of every module's title bar and the
// building of a `HeadSpec` from them.
#include <algorithm>

#include <fmt/format.h>

#include "sidebar/panel/apply.hpp"
#include "sidebar/state.hpp"
#include "sidebar/widgets/module_header.hpp"
#include "sidebar/widgets/track.hpp"
#include "sidebar/widgets/value.hpp"
#include "util/assert.hpp"

namespace talvane::sidebar::widgets::module_header {

namespace {

using controls::ControlSpec;
using controls::SpecKind;

// A command whose code alone says enough leaves the payload at 0; of the commands declared here,
// only code 11 appears with more than one payload.
constexpr HeadCommand cmd(std::uint8_t code, std::uint8_t payload = 0) { return {code, payload}; }
// Lies beyond the five flags of `HeadState::tools`, so `tool` answers false for it and a button
// declared with it is never shown as active.
constexpr std::uint8_t kNoTool = 255;

// Every key is resolved while the declaration table is being built, so an unknown key trips the
// assertion at the first request for any module's parts, not only when its own module is drawn.
ControlId key(std::string_view k) {
  const auto id = controls::control_from_key(k);
  TALVANE_ASSERT(id.has_value(), "every control a title bar declares exists");
  return *id;
}

// Stores the resolved id in b1 and b2, from which `HeadPart::control` rebuilds it. Only slider
// readouts read b3, as their faint flag.
HeadPart control_part(PartKind kind, std::string_view k, std::uint8_t b3 = 0) {
  const ControlId id = key(k);
  return HeadPart{.kind = kind, .b1 = id.module, .b2 = id.index, .b3 = b3};
}
HeadPart switch_part(std::string_view k) { return control_part(PartKind::Switch, k); }
HeadPart readout(std::string_view k) { return control_part(PartKind::SliderReadout, k); }
HeadPart faint_readout(std::string_view k) { return control_part(PartKind::SliderReadout, k, 1); }
// The part keeps a view of `labels`, not a copy, so the array passed in must live as long as the
// declaration table.
HeadPart picker(std::string_view k, std::span<const std::string_view> labels) {
  HeadPart p = control_part(PartKind::Picker, k);
  p.labels = labels;
  return p;
}
// What b1 means depends on the kind: a slot text reads it as the key into `HeadState::slots`,
// while fixed texts and counts ignore it.
HeadPart text_part(PartKind kind, std::string_view text, std::uint8_t b1 = 0) {
  return HeadPart{.kind = kind, .b1 = b1, .text = text};
}
HeadPart carets(std::uint8_t left, std::uint8_t right) {
  return HeadPart{.kind = PartKind::Carets, .first = cmd(left), .second = cmd(right)};
}
// The command goes into `second`, the field `part_item` reads for round buttons and pills; `first`
// stays at its default. `tool` is the index of the flag that lights the button.
HeadPart round_button(std::string_view icon, HeadCommand command, std::uint8_t tool) {
  return HeadPart{.kind = PartKind::RoundButton, .b1 = tool, .text = icon, .second = command};
}

// These arrays have static storage because the parts only view them. Their order must follow the
// options of the control: `part_item` pairs them with the control's selected index, and a pinned
// picker pairs that same index with the control's own options.
constexpr std::string_view kFormats[] = {"PNG", "JPEG"};
constexpr std::string_view kLutSizes[] = {"17", "33", "65"};
constexpr std::string_view kMeterModes[] = {"Median", "Center"};

// Built once, on the first call, and kept for the rest of the run, so views into it stay valid.
// The table is indexed by the enum's value, and a module without an assignment below keeps an
// empty list and thus has no declared items.
const std::array<std::vector<HeadPart>, settings::MODULE_COUNT>& declarations() {
  static const auto table = [] {
    std::array<std::vector<HeadPart>, settings::MODULE_COUNT> t;
    auto at = [&](ModuleId m) -> std::vector<HeadPart>& { return t[static_cast<std::size_t>(m)]; };
    // "No image" is only the fallback: `part_item` shows the text of slot 0 whenever the
    // application has supplied a non-empty one.
    at(ModuleId::input) = {text_part(PartKind::SlotText, "No image", 0), carets(1, 2),
                           round_button("folder-open", cmd(0), kNoTool)};
    // The switch's on command and the button both carry code 14, but they read different flags: 4
    // for the switch and 1 for the button.
    at(ModuleId::crop) = {HeadPart{.kind = PartKind::CommandSwitch, .b1 = 4, .first = cmd(14), .second = cmd(17)},
                          round_button("crop", cmd(14), 1)};
    at(ModuleId::denoise) = {switch_part("denoise_enabled"), faint_readout("denoise_strength")};
    at(ModuleId::capture_sharpen) = {switch_part("capture_enabled")};
    // For a pill, b1 is the accent flag rather than half of a control id, and its command sits in
    // `second`.
    at(ModuleId::export_) = {picker("export_format", kFormats),
                             HeadPart{.kind = PartKind::Pill, .b1 = 1, .text = "EXPORT", .second = cmd(7)}};
    at(ModuleId::lut_export) = {picker("lut_size", kLutSizes),
                                HeadPart{.kind = PartKind::Pill, .b1 = 1, .text = "BAKE", .second = cmd(8)}};
    at(ModuleId::exposure) = {picker("auto_exposure_mode", kMeterModes), text_part(PartKind::FixedText, "Auto"),
                              switch_part("auto_exposure")};
    at(ModuleId::white_balance) = {readout("white_balance_temperature"), readout("white_balance_tint"),
                                   round_button("eyedropper", cmd(10), 0)};
    at(ModuleId::hdr) = {switch_part("hdr_enabled"), faint_readout("hdr_mix")};
    at(ModuleId::film_stock) = {HeadPart{.kind = PartKind::StockName}, carets(3, 4)};
    at(ModuleId::spectral) = {text_part(PartKind::FixedText, "LUT"), switch_part("spectral_lut")};
    at(ModuleId::optical) = {faint_readout("lens_blur"), faint_readout("halation")};
    at(ModuleId::film_density) = {faint_readout("dir_amount")};
    at(ModuleId::grain) = {switch_part("grain_enabled"), faint_readout("grain_amount")};
    at(ModuleId::enlarger) = {faint_readout("print_exposure")};
    // Selective and colorize share code 11 for the eyedropper and are told apart by the payload, 0
    // here and 1 there. Both read flags 2 and 3 for their buttons' active state.
    at(ModuleId::selective) = {switch_part("selective_enabled"), text_part(PartKind::Count, "band"),
                               round_button("eyedropper", cmd(11, 0), 2), round_button("eye", cmd(12), 3)};
    at(ModuleId::colorize) = {switch_part("colorize_enabled"), text_part(PartKind::Count, "tint"),
                              round_button("eyedropper", cmd(11, 1), 2), round_button("eye", cmd(12), 3)};
    at(ModuleId::paper_stock) = {switch_part("paper_enabled"), HeadPart{.kind = PartKind::StockName}, carets(5, 6)};
    at(ModuleId::paper_development) = {faint_readout("print_gamma")};
    at(ModuleId::negative_conversion) = {switch_part("negative_conversion_enabled"),
                                         faint_readout("negative_conversion_exposure")};
    // Static because the part below only views the array. The dash names both levels, so on a
    // collapsed card pinning either one hides it: with just the black level pinned, its readout
    // and the dash go and the white level's readout stays.
    static const std::array<ControlId, 2> levels{key("print_black_level"), key("print_white_level")};
    at(ModuleId::scanner) = {faint_readout("print_black_level"),
                             HeadPart{.kind = PartKind::FaintText, .text = "–", .controls = levels},
                             faint_readout("print_white_level")};
    at(ModuleId::sharpen) = {switch_part("sharpen_enabled"), faint_readout("sharpen_amount")};
    at(ModuleId::performance) = {text_part(PartKind::SlotText, "1/2 · Full", 2)};
    return t;
  }();
  return table;
}

// The result points into `specs`, so it holds only while that storage is neither moved nor
// resized. Null means the module's body described no such control of that kind, and callers then
// leave the item out.
const ControlSpec* find_kind(std::span<const ControlSpec> specs, ControlId id, bool (*kind)(SpecKind)) {
  for (const ControlSpec& s : specs)
    if (kind(s.kind) && s.id == id) return &s;
  return nullptr;
}
bool is_slider(SpecKind k) { return k == SpecKind::Slider; }
bool is_choice(SpecKind k) { return k == SpecKind::Choice; }

// The controls a part names, for the pinned-control rule.
std::vector<ControlId> named_controls(const HeadPart& part) {
  // Only these kinds hold control ids. The others reuse b1 as a slot, a flag index or an accent
  // mark, so reading `control()` from them would yield an unrelated id and could hide the part
  // when that control is pinned.
  switch (part.kind) {
    case PartKind::Switch:
    case PartKind::SliderReadout:
    case PartKind::Picker: return {part.control()};
    case PartKind::FaintText: return {part.controls.begin(), part.controls.end()};
    default: return {};
  }
}

// The bounds check is what gives `kNoTool` its meaning; without it, 255 would read past the end of
// the array.
bool tool(const HeadState& head, std::uint8_t flag) { return flag < head.tools.size() && head.tools[flag]; }

// A choice with no selected option passes `NO_POSITION` on, so the picker is still built.
std::optional<HeadItem> picker_item(const ControlSpec* spec, std::vector<std::string_view> labels) {
  if (!spec) return std::nullopt;
  return PickerItem{std::move(labels), spec->selected.value_or(controls::NO_POSITION), spec->id};
}

// Only sliders with a colour-ramp track tint their readout. The tint depends on the side of the
// centre the value lies on, and the centre itself counts as the upper side: for a range of 0 to 10
// without an origin, 5 takes the upper tint and 4.9 the lower.
std::optional<kit::Color32> readout_colour(const ControlSpec& spec) {
  const controls::SliderSpec& s = spec.slider;
  if (s.track.kind != controls::TrackPaintKind::ColourRamp) return std::nullopt;
  const float centre = s.origin.value_or((s.min + s.max) / 2.0f);
  return track::readout_tint(static_cast<track::RampKind>(s.track.ramp), spec.value >= centre, s.track.hue);
}

// Turns one declared part into a drawable item using this frame's values. An empty result makes
// `head_items` skip the part along with its curation entry. A switch never comes back empty: with
// no matching description it simply reads as off.
std::optional<HeadItem> part_item(const HeadContext& ctx, const HeadState& head, const HeadPart& part) {
  switch (part.kind) {
    case PartKind::Switch: return SwitchItem{switch_on(ctx.specs, part.b1, part.b2), part.control()};
    case PartKind::SliderReadout: {
      const ControlSpec* spec = find_kind(ctx.specs, part.control(), is_slider);
      if (!spec) return std::nullopt;
      return Readout{value::format(value::slider_format(spec->slider), spec->value), readout_colour(*spec),
                     part.b3 != 0};
    }
    case PartKind::FixedText: return Readout{std::string(part.text), std::nullopt, false};
    case PartKind::SlotText: {
      const auto slot = head.slots.find(part.b1);
      // A slot that is absent and one that holds an empty string are treated alike, so the
      // declared text appears in both cases.
      const bool empty = slot == head.slots.end() || slot->second.empty();
      return Readout{empty ? std::string(part.text) : slot->second, std::nullopt, false};
    }
    case PartKind::StockName: {
      const auto spec = std::ranges::find(ctx.specs, SpecKind::StockChoice, &ControlSpec::kind);
      if (spec == ctx.specs.end()) return std::nullopt;
      return Readout{spec->stock_name, std::nullopt, false};
    }
    case PartKind::Count: {
      // No count and a count of zero both remove the item. Otherwise the noun takes a plain "s"
      // except at one: 1 gives "1 band" and 3 gives "3 bands", so a declared noun must form its
      // plural that way.
      if (!ctx.count || *ctx.count == 0) return std::nullopt;
      const std::string text =
          *ctx.count == 1 ? fmt::format("1 {}", part.text) : fmt::format("{} {}s", *ctx.count, part.text);
      return Readout{text, std::nullopt, true};
    }
    case PartKind::Carets: return Carets{part.first, part.second};
    case PartKind::Picker:
      return picker_item(find_kind(ctx.specs, part.control(), is_choice),
                         {part.labels.begin(), part.labels.end()});
    // Progress and wash come from the shared head state, not from the part, so every pill built
    // from the same `HeadState` shows the same values.
    case PartKind::Pill: return PillItem{head.pill_progress, part.second, part.text, head.pill_wash, part.b1 != 0};
    case PartKind::CommandSwitch: return CommandSwitch{part.first, part.second, tool(head, part.b1)};
    case PartKind::RoundButton: return RoundButton{part.second, part.text, tool(head, part.b1)};
    case PartKind::FaintText: return Readout{std::string(part.text), std::nullopt, true};
  }
  // Each kind returns from its own case, and with no default label a compiler can warn when a new
  // kind is left unhandled.
  return std::nullopt;
}

template <class Pick>
std::vector<ControlId> pinned_ids(std::span<const ControlSpec> specs, const SidebarState& state, Pick pick) {
  std::vector<ControlId> out;
  for (const ControlSpec& s : specs)
    if (pick(s.kind) && state.pinned.contains(s.id)) out.push_back(s.id);
  return out;
}

}  // namespace

std::span<const HeadPart> head_parts(ModuleId module) { return declarations()[static_cast<std::size_t>(module)]; }

bool is_switch(const HeadItem& item) {
  return std::holds_alternative<SwitchItem>(item) || std::holds_alternative<CommandSwitch>(item);
}
// What remains is the two kinds of switch and the pill, which keep their place however narrow the
// row is. A new alternative of `HeadItem` counts as not droppable until it is added here.
bool is_droppable(const HeadItem& item) {
  return std::holds_alternative<Readout>(item) || std::holds_alternative<PickerItem>(item) ||
         std::holds_alternative<RoundButton>(item) || std::holds_alternative<Carets>(item);
}

// Module 2, index 5 gives 2 * 256 + 5 = 517. The module is widened before the shift, and the index
// fills only the low byte, so two different ids never share a key.
std::uint64_t packed(ControlId id) { return (std::uint64_t{id.module} << 8) | id.index; }

// The pointers refer to elements of `specs`, which must outlive them unchanged; `head_items` uses
// them only while it holds its context.
std::vector<const ControlSpec*> pinned_slider_specs(std::span<const ControlSpec> specs, const SidebarState& state) {
  std::vector<const ControlSpec*> out;
  for (const ControlSpec& s : specs)
    if (s.kind == SpecKind::Slider && state.pinned.contains(s.id)) out.push_back(&s);
  return out;
}
std::vector<ControlId> pinned_switch_ids(std::span<const ControlSpec> specs, const SidebarState& state) {
  return pinned_ids(specs, state, [](SpecKind k) { return k == SpecKind::Switch; });
}
std::vector<ControlId> pinned_choice_ids(std::span<const ControlSpec> specs, const SidebarState& state) {
  return pinned_ids(specs, state, is_choice);
}

bool switch_on(std::span<const ControlSpec> specs, std::uint8_t module, std::uint8_t index) {
  const ControlId id{module, index};
  // Any matching description that is on suffices, which matters where several compare equal to the
  // id. No match at all gives false.
  return std::ranges::any_of(specs, [&](const ControlSpec& s) { return s.kind == SpecKind::Switch && s.id == id && s.state; });
}

std::vector<ControlId> ids_not_listed(std::span<const ControlId> ids, std::span<const ControlId> list) {
  std::vector<ControlId> out;
  for (const ControlId& id : ids)
    if (!controls::control_listed(id, list)) out.push_back(id);
  return out;
}

// The order of the tests matters. An open card ignores both pins and drops, and the pin rule comes
// before the drop rule, so a part whose control is pinned stays hidden even during curation, when
// dropped parts reappear.
bool part_visible(const HeadContext& ctx, std::span<const ControlId> pinned, const SidebarState& state, bool curating,
                  std::size_t index, const HeadPart& part) {
  if (ctx.open) return true;
  for (const ControlId& c : named_controls(part))
    if (controls::control_listed(c, pinned)) return false;
  // A drop is recorded by the part's place in its declaration, so reordering a module's parts
  // changes which part an existing entry refers to.
  if (state.head_dropped.contains({ctx.descriptor->id, index})) return curating;
  return true;
}

// Each part keeps its declaration index, since its position in the filtered list would no longer
// match the drops and curation keys: if part 0 is hidden, part 1 comes first but is still keyed as
// 1.
std::vector<std::pair<std::size_t, HeadPart>> visible_parts(const HeadContext& ctx, std::span<const ControlId> pinned,
                                                            const SidebarState& state, bool curating) {
  std::vector<std::pair<std::size_t, HeadPart>> out;
  for (std::size_t i = 0; i < ctx.parts.size(); ++i)
    if (part_visible(ctx, pinned, state, curating, i, ctx.parts[i])) out.emplace_back(i, ctx.parts[i]);
  return out;
}

// Declared parts come first, then pinned switches, then pinned choices; pinned sliders go to
// `pins` instead. `ctx.descriptor` is dereferenced unchecked and must be set.
HeadSpec head_items(const HeadContext& ctx, const HeadState& head, const SidebarState& state) {
  HeadSpec spec;
  spec.descriptor = ctx.descriptor;
  spec.open = ctx.open;
  spec.modified = ctx.modified;
  // Presence in the map is what marks the module as busy, so a job that has just started at 0
  // progress counts too.
  if (const auto p = head.progress.find(ctx.descriptor->id); p != head.progress.end()) {
    spec.busy = true;
    spec.progress = p->second;
  }
  std::vector<const ControlSpec*> sliders;
  std::vector<ControlId> switches, choices, pinned;
  // On an open card these lists stay empty, so the spec holds only declared parts and no pins.
  if (!ctx.open) {
    sliders = pinned_slider_specs(ctx.specs, state);
    switches = pinned_switch_ids(ctx.specs, state);
    choices = pinned_choice_ids(ctx.specs, state);
    for (const ControlSpec* s : sliders) pinned.push_back(s->id);
    pinned.insert(pinned.end(), switches.begin(), switches.end());
    pinned.insert(pinned.end(), choices.begin(), choices.end());
  }
  const bool curating = state.curation == CurationMode::title_bars;
  std::vector<CurationEntry> item_curation, pin_curation;
  const auto module = static_cast<std::uint8_t>(ctx.descriptor->id);
  for (const auto& [index, part] : visible_parts(ctx, pinned, state, curating)) {
    // Item and curation entry are added together or not at all, because the two lists are matched
    // by position. The entry reads as not chosen for a dropped part.
    if (auto item = part_item(ctx, head, part)) {
      spec.items.push_back(std::move(*item));
      item_curation.push_back({index, module, !state.head_dropped.contains({ctx.descriptor->id, index})});
    }
  }
  // The declared part of the same control was hidden by `part_visible`, so the pinned switch
  // replaces it rather than doubling it. Module 255 keeps its packed key apart from the
  // declaration indices used above.
  for (const ControlId& id : switches) {
    spec.items.push_back(SwitchItem{switch_on(ctx.specs, id.module, id.index), id});
    item_curation.push_back({packed(id), kPinnedControl, true});
  }
  for (const ControlId& id : choices) {
    const ControlSpec* choice = find_kind(ctx.specs, id, is_choice);
    if (!choice) continue;
    // A pinned picker takes the control's own options as labels, while a declared picker uses the
    // shorter list from its declaration.
    spec.items.push_back(PickerItem{choice->options, choice->selected.value_or(controls::NO_POSITION), id});
    item_curation.push_back({packed(id), kPinnedControl, true});
  }
  for (const ControlSpec* s : sliders) {
    spec.pins.push_back(pin::pinned_slider(*s));
    pin_curation.push_back({packed(s->id), kPinnedControl, state.pinned.contains(s->id)});
  }
  // Outside curation both lists stay unset, which differs from being set but empty.
  if (curating) {
    spec.item_curation = std::move(item_curation);
    spec.pin_curation = std::move(pin_curation);
  }
  return spec;
}

HeadContext describe_module(ModuleId module, modules::ModuleContext& binding, bool open) {
  // Only `specs` is moved out of the result, so the count and the modified flag can still be read
  // in the same expression.
  panel::ModuleHead head = panel::module_head(module, binding);
  return HeadContext{&modules::module_def(module), std::move(head.specs), head_parts(module), head.count, open,
                     head.modified};
}

std::uint8_t apply_to_module(ModuleId module, modules::ModuleContext& binding,
                             std::span<const controls::ApplyEntry> operations) {
  // The body does the work as it runs against this object, so `all_discrete` has to be read after
  // the call, not before.
  controls::Ctl ctl = controls::Ctl::apply(operations);
  modules::module_body(module, binding, ctl);
  return ctl.all_discrete;
}

}  // namespace talvane::sidebar::widgets::module_header
