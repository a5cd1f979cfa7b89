#pragma once
// The module header: the one-row title bar of every module card. Left to right: the
// module's icon and title (the collapse zone), the head items that summarise and drive
// the module (readouts, a picker group, a pill, round buttons, carets), the chips of the
// values pinned to the title bar, the module's switches, and the reset button.
//
// A header is built in two steps each frame: `head_items` turns the module's static
// declaration, its control descriptions, the sidebar state and the application's
// `HeadState` into a `HeadSpec`; `show` fits that spec into the row's width, draws it and
// reports what the user did. The header changes nothing itself: its caller applies the
// events, pin edits and curation toggles of the response.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "settings/module_id.hpp"
#include "sidebar/controls/control_id.hpp"
#include "sidebar/ctl.hpp"
#include "sidebar/modules/module.hpp"
#include "sidebar/panel/outcome.hpp"
#include "sidebar/widgets/pin.hpp"
#include "ui/kit/color.hpp"
#include "ui/kit/response.hpp"
#include "ui/kit/ui.hpp"

namespace talvane::sidebar {
struct SidebarState;
}

namespace talvane::sidebar::widgets::module_header {

namespace kit = ui::kit;
using controls::ControlId;
using panel::HeadCommand;
using settings::ModuleId;

// --- the static declaration

enum class PartKind : std::uint8_t {
  Switch,
  SliderReadout,
  FixedText,
  SlotText,
  StockName,
  Count,
  Carets,
  Picker,
  Pill,
  CommandSwitch,
  RoundButton,
  FaintText,
};

// One entry of a module's title-bar declaration. For the kinds that name a control,
// (b1, b2) is its ControlId; `text` carries the text, noun, label or icon name, `labels` a
// picker's options, `controls` the controls a faint text stands for, and `first` and
// `second` the commands.
struct HeadPart {
  PartKind kind = PartKind::FixedText;
  std::uint8_t b1 = 0, b2 = 0, b3 = 0;
  std::string_view text;
  std::span<const std::string_view> labels;
  std::span<const ControlId> controls;
  HeadCommand first;
  HeadCommand second;

  ControlId control() const { return ControlId{b1, b2}; }
};

// The module's declaration, left to right.
std::span<const HeadPart> head_parts(ModuleId module);

// --- what the header draws and reports

struct SwitchItem {
  bool on = false;
  ControlId id;
};
struct Readout {
  std::string text;
  std::optional<kit::Color32> colour;
  bool faint = false;
};
struct PickerItem {
  std::vector<std::string_view> labels;
  std::uint64_t selected = 0;
  ControlId id;
};
struct PillItem {
  std::optional<float> progress;
  HeadCommand command;
  std::string_view label;
  float wash = 0.0f;
  bool accent = false;
};
struct CommandSwitch {
  HeadCommand on_command;
  HeadCommand off_command;
  bool on = false;
};
struct RoundButton {
  HeadCommand command;
  std::string_view icon;
  bool active = false;
};
struct Carets {
  HeadCommand left_command;
  HeadCommand right_command;
};
using HeadItem = std::variant<SwitchItem, Readout, PickerItem, PillItem, CommandSwitch, RoundButton, Carets>;

// Switches and command switches sit at the row's right end; readouts, pickers, round
// buttons and carets may be dropped when the row is too narrow.
bool is_switch(const HeadItem& item);
bool is_droppable(const HeadItem& item);

struct SetSwitch {
  ControlId id;
  bool value = false;
};
struct SetChoice {
  ControlId id;
  std::uint64_t index = 0;
};
struct Command {
  HeadCommand command;
};
using HeadEvent = std::variant<SetSwitch, SetChoice, Command>;

// A target while title bars are curated: a head part (its declaration index, the
// module's id) or a pinned control (its packed id, module 255).
struct CurationEntry {
  std::uint64_t key = 0;
  std::uint8_t module = 0;
  bool chosen = false;
  friend bool operator==(const CurationEntry&, const CurationEntry&) = default;
};
inline constexpr std::uint8_t kPinnedControl = 255;
// Module byte, then index byte.
std::uint64_t packed(ControlId id);

struct HeadContext {
  const modules::ModuleDef* descriptor = nullptr;
  std::vector<controls::ControlSpec> specs;
  std::span<const HeadPart> parts;
  std::optional<std::uint32_t> count;
  bool open = true;
  bool modified = false;
};

// What the application supplies to every title bar.
struct HeadState {
  std::map<ModuleId, float> progress;  // the modules running a job
  std::optional<float> pill_progress;
  float pill_wash = 0.0f;
  std::map<std::uint8_t, std::string> slots;
  std::array<bool, 5> tools{};
};

struct HeadSpec {
  std::vector<HeadItem> items;
  std::vector<pin::PinnedSlider> pins;
  std::optional<std::vector<CurationEntry>> item_curation;  // one per item
  std::optional<std::vector<CurationEntry>> pin_curation;   // one per pin
  bool busy = false;
  float progress = 0.0f;
  const modules::ModuleDef* descriptor = nullptr;
  bool open = true;
  bool modified = false;
};

// --- building the HeadSpec

// The module's slider specs, switch ids and choice ids that the sidebar state pins, in
// the order of their descriptions.
std::vector<const controls::ControlSpec*> pinned_slider_specs(std::span<const controls::ControlSpec> specs,
                                                              const SidebarState& state);
std::vector<ControlId> pinned_switch_ids(std::span<const controls::ControlSpec> specs, const SidebarState& state);
std::vector<ControlId> pinned_choice_ids(std::span<const controls::ControlSpec> specs, const SidebarState& state);
// A switch description of the control whose value is on (FilmStock, Selective and
// Colorize match on the module alone).
bool switch_on(std::span<const controls::ControlSpec> specs, std::uint8_t module, std::uint8_t index);
// The ids of `ids` that `list` does not hold, in order.
std::vector<ControlId> ids_not_listed(std::span<const ControlId> ids, std::span<const ControlId> list);

// Whether a part shows: every part of an open card; on a collapsed one, not when it names
// a pinned control, and a dropped part only while title bars are curated.
bool part_visible(const HeadContext& ctx, std::span<const ControlId> pinned, const SidebarState& state,
                  bool curating, std::size_t index, const HeadPart& part);
std::vector<std::pair<std::size_t, HeadPart>> visible_parts(const HeadContext& ctx, std::span<const ControlId> pinned,
                                                            const SidebarState& state, bool curating);

HeadSpec head_items(const HeadContext& ctx, const HeadState& head, const SidebarState& state);

// Runs the module's body in a Spec pass and gathers what its title bar needs.
HeadContext describe_module(ModuleId module, modules::ModuleContext& binding, bool open);
// Runs the module's body in an Apply pass over `operations`; the all-discrete tri-state.
std::uint8_t apply_to_module(ModuleId module, modules::ModuleContext& binding,
                             std::span<const controls::ApplyEntry> operations);

// --- fitting and drawing

struct PinEdit {
  ControlId id;
  float value = 0.0f;
};
struct CurationToggle {
  std::uint64_t key = 0;
  std::uint8_t module = 0;
  friend bool operator==(const CurationToggle&, const CurationToggle&) = default;
};
struct HeadLayout {
  std::vector<std::size_t> order;  // kept items, non-switches first
  std::vector<float> widths;       // every item's width after fitting
  std::vector<std::size_t> pins;   // kept pins
};

struct HeadResponse {
  std::vector<HeadEvent> events;
  std::vector<PinEdit> pin_edits;
  std::vector<CurationToggle> curation_toggles;
  HeadLayout layout;
  std::vector<ControlId> shown_ids;
  kit::Response row;
  bool toggle_open = false;
  bool reset = false;
  bool changed = false;
  bool menu = false;
};

float head_item_width(kit::Ui& ui, const HeadItem& item);
float row_width(std::span<const std::size_t> order, std::span<const float> widths, std::span<const std::size_t> pins,
                std::span<const float> pin_widths);
// The row's fitting in `avail` points, around a fixed part (`fixed`: icon, title, reset
// and pads): readouts shrink towards modhead_readout_min in proportion to their room,
// then the leftmost droppable items go, then pins from the last one back.
HeadLayout fit_row(std::span<const HeadItem> items, std::vector<float> widths, std::span<const float> pin_widths,
                   float fixed, float avail);
std::pair<std::vector<std::size_t>, std::vector<std::size_t>> split_switches(std::span<const std::size_t> order,
                                                                             std::span<const bool> switches);
std::vector<ControlId> shown_ids(std::span<const std::size_t> order, std::span<const HeadItem> items);

kit::Response draw_head_item(kit::Ui& ui, kit::Rect rect, const HeadItem& item, kit::Id id,
                             std::vector<HeadEvent>& events);
// The click target of a curation overlay: an outline and a pointing hand while hovered.
bool press(kit::Ui& ui, kit::Rect rect, kit::Id id);

HeadResponse show(const HeadSpec& spec, kit::Ui& ui);

}  // namespace talvane::sidebar::widgets::module_header
