#pragma once
// The persisted layout of the sidebar and the user's curation, stored in the settings
// file under "sidebar": module densities, open and listed modules, favourites and their
// groups, module and title-bar pins, dropped title-bar items, the presets view, the left
// column's folds and sizes, the contact sheet's cell size, closed panels and widths, the
// tab, and whether the first-run favourites were given. Modules are written by their
// keys and controls by their control keys; entries that name a module or control this
// build does not know are dropped when read.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "record/field.hpp"
#include "settings/module_id.hpp"
#include "sidebar/controls/control_id.hpp"
#include "sidebar/controls/draw_area.hpp"
#include "util/result.hpp"

namespace talvane::json {
class Cursor;
class Sink;
struct UnreadMember;
}  // namespace talvane::json

namespace talvane::sidebar {

using settings::ModuleId;
using controls::ControlId;

enum class ModuleDensity : std::uint8_t { Essential, Full };
enum class PresetView : std::uint8_t { list, thumbs };
enum class LeftCard : std::uint8_t { Info, Scopes };
enum class SheetDensity : std::uint8_t { roomy, regular, tight };
enum class Tab : std::uint8_t { Favs, Basic, File, Geom, Tone, Film, Print, App };
enum class CurationMode : std::uint8_t { favourites, title_bars, off };

struct FavGroup {
  std::optional<std::string> name;  // none until the user names the group
  std::vector<ControlId> controls;  // in the group's order
  std::set<ModuleId> titles_dropped;

  friend bool operator==(const FavGroup&, const FavGroup&) = default;
};

// The title-bar menu that is open: the overflow button's, or the menu of the pin at
// `index` of the shown pins.
struct BarMenu {
  enum class Kind : std::uint8_t { Overflow, Pin };
  Kind kind = Kind::Overflow;
  std::size_t index = 0;

  static constexpr BarMenu overflow() { return {}; }
  static constexpr BarMenu pin(std::size_t i) { return {Kind::Pin, i}; }
  friend constexpr bool operator==(const BarMenu&, const BarMenu&) = default;
};

// The name being typed for the favourite group at `group`.
struct GroupRename {
  std::string text;
  std::size_t group = 0;
};

struct SidebarState {
  std::map<ModuleId, ModuleDensity> density;  // no entry: Essential
  std::map<ModuleId, bool> open;              // no entry: open
  std::map<ModuleId, bool> visible;           // no entry: listed
  std::set<ControlId> starred;
  std::vector<FavGroup> fav_groups;
  std::set<ControlId> pinned;
  std::vector<ControlId> bar_pinned;  // ControlId::reset_all() stands for Reset all
  std::set<std::pair<ModuleId, std::uint64_t>> head_dropped;
  PresetView preset_view = PresetView::list;
  std::set<LeftCard> left_folded;
  std::optional<float> left_accordion;  // points
  std::optional<float> left_presets;    // points
  SheetDensity sheet_density = SheetDensity::roomy;
  bool right_closed = false;
  bool left_closed = false;
  std::optional<float> left_w;  // points
  std::optional<float> right_w;  // points
  Tab tab = Tab::File;
  bool seeded = false;

  // Runtime state, never written or read.
  bool changed = false;
  CurationMode curation = CurationMode::off;
  std::optional<ControlId> reveal;            // the row to show
  std::optional<ModuleId> reveal_module;      // the module card to scroll to and flash
  std::optional<std::size_t> group_menu;      // the group whose menu is open
  std::optional<std::size_t> dragged_group;   // the group taken by its grip
  std::optional<GroupRename> rename;
  bool rename_focus = false;                  // the rename field takes the focus next frame
  std::optional<BarMenu> bar_menu;            // the title-bar menu that is open
  std::optional<ControlId> control_menu;      // the control whose menu is open
  std::uint8_t control_submenu = 2;           // its open submenu: 0 groups, 1 module, 2 none
  std::optional<ModuleId> module_menu;        // the module whose header menu is open

  // A module without an entry in `open` is open.
  bool is_open(ModuleId id) const {
    const auto it = open.find(id);
    return it == open.end() || it->second;
  }

  // First-run seeding: unless `seeded` is set, sets it and adds every module's default
  // favourites to `starred` and its default title-bar pins to `pinned`. Only adds, and
  // does not set `changed`.
  void seed();

  // Appends a group with no name, no controls and no dropped titles; its index.
  std::size_t add_group();
  // Takes every entry equal to `id` out of every group.
  void remove_from_groups(ControlId id);
  // Unpins `id` from the title bar when listed (the first match), else pins it last.
  void toggle_bar_pin(ControlId id);
  // Moves group `from` to index `to` (both within the list); the rename, the group menu
  // and the dragged group follow the groups they name.
  void move_group(std::size_t from, std::size_t to);
  // Deletes group `g` when it exists; the rename, the group menu and the drag end.
  void delete_group(std::size_t g);
  // Ends the rename: its trimmed text becomes the group's name (empty: no name). A group
  // that no longer exists takes nothing.
  void commit_rename();
  // A rename field's frame: Escape drops the text (checked first), losing the focus
  // commits it; otherwise the rename goes on.
  void end_rename(bool escape, bool focus_lost);
  // The width a panel has after the user resized it, clamped and rounded; stored (and
  // marked changed) when it differs.
  void set_left_width(float width);
  void set_right_width(float width);
  // A click while curating: title bars pin or unpin the control in `pinned`, favourites
  // star or unstar it (unstarring also takes it out of every group); off does nothing.
  void curate(ControlId id);

  // The persisted members, equal.
  bool same_layout(const SidebarState& other) const;
};

// The range a side panel's width keeps to: `minimum` .. max_sidebar_w. When edited tokens
// put the minimum above the maximum, or either is no number, the range is the maximum
// alone (the design width when that is no number either), never an empty one.
struct WidthRange {
  float min = 0.0f;
  float max = 0.0f;
};
WidthRange panel_width_range(float minimum);

// The width a side panel is drawn at: the stored width, or the column's design width
// (card_width + 2 row_gap) when none is stored, held to `panel_width_range(minimum)`.
float clamp_panel_width(std::optional<float> stored, float minimum);

// One object of 19 members in their fixed order; a member named in `kept` that holds a
// stored value is written as that value.
void write_sidebar_state(json::Sink& sink, const SidebarState& state, std::span<const json::UnreadMember> kept = {});
// The object form or the positional form; see the file comment for what is dropped.
Status read_sidebar_state(json::Cursor& c, SidebarState& out);
// The object form read member by member: a member that does not read keeps its default
// and is listed in `unread` under its key. Fails as a whole for any other value, and at
// a fault of the text itself, with what was read before it kept in `out`.
Status read_sidebar_members(json::Cursor& c, SidebarState& out, std::vector<json::UnreadMember>& unread);

Result<SidebarState> sidebar_state_from_text(std::string_view text);

}  // namespace talvane::sidebar

namespace talvane::record {
template <>
struct EnumNames<sidebar::ModuleDensity> {
  static constexpr std::array<std::string_view, 2> names{"Essential", "Full"};
};
template <>
struct EnumNames<sidebar::PresetView> {
  static constexpr std::array<std::string_view, 2> names{"list", "thumbs"};
};
template <>
struct EnumNames<sidebar::LeftCard> {
  static constexpr std::array<std::string_view, 2> names{"Info", "Scopes"};
};
template <>
struct EnumNames<sidebar::SheetDensity> {
  static constexpr std::array<std::string_view, 3> names{"roomy", "regular", "tight"};
};
template <>
struct EnumNames<sidebar::Tab> {
  static constexpr std::array<std::string_view, 8> names{"Favs", "Basic", "File", "Geom",
                                                         "Tone", "Film",  "Print", "App"};
};
}  // namespace talvane::record
