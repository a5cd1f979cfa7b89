/*
 * Edits the sidebar's layout and carries it to and from JSON. Reading goes from a cursor to
 * SidebarWire and through from_wire to SidebarState; writing goes back through to_wire. The
 * editing methods work on the state in place and raise `changed` when they alter something stored,
 * except seed. The members rename, group_menu and dragged_group hold plain indices into
 * fav_groups, so code that reorders or removes groups has to mend or clear them. Panel widths are
 * held to the theme's range both when stored and when drawn.
 */
#include "sidebar/state.hpp"

#include <algorithm>
#include <cmath>

#include "json/read.hpp"
#include "json/tokens.hpp"
#include "json/write.hpp"
#include "logging/logging.hpp"
#include "sidebar/theme/tokens.hpp"

namespace talvane::sidebar {

namespace {

// A stored density name; "Favorite" is an older name of Essential, read but never written.
enum class DensityWord : std::uint8_t { Essential, Favorite, Full };

}  // namespace
}  // namespace talvane::sidebar

namespace talvane::record {
template <>
struct EnumNames<sidebar::DensityWord> {
  static constexpr std::array<std::string_view, 3> names{"Essential", "Favorite", "Full"};
};
}  // namespace talvane::record

namespace talvane::sidebar {

namespace {

// The stored form of a FavGroup. Controls and modules stay plain strings here, so a key this build
// does not know still reads and is sorted out in from_wire.
struct FavGroupWire {
  std::optional<std::string> name;
  std::vector<std::string> controls;
  std::vector<std::string> titles_dropped;

  template <class V>
  void visit(V& v) {
    using record::field;
    v(field(name, "name"));
    v(field(controls, "controls"));
    v(field(titles_dropped, "titles_dropped"));
  }
  static constexpr json::Form json_form{"FavGroup"};
};

struct RawSlotWire {
  std::string module;
  std::uint64_t index = 0;

  template <class V>
  void visit(V& v) {
    using record::field;
    v(field(module, "module"));
    v(field(index, "index"));
  }
  static constexpr json::Form json_form{"RawSlot", json::Missing::refused};
};

// The written form, member for member. The three module maps are read as any value and
// checked when they are converted, so that unknown module keys can be dropped.
struct SidebarWire {
  json::Value density = json::Object{};
  json::Value open = json::Object{};
  json::Value visible = json::Object{};
  std::vector<std::string> starred;
  std::vector<FavGroupWire> fav_groups;
  std::vector<std::string> pinned;
  std::vector<std::string> bar_pinned;
  std::vector<RawSlotWire> head_dropped;
  // The defaults from here on repeat those of SidebarState, so an untouched SidebarWire converts
  // to a default layout. Change them in both places.
  PresetView preset_view = PresetView::list;
  std::vector<LeftCard> left_folded;
  std::optional<float> left_accordion;
  std::optional<float> left_presets;
  SheetDensity sheet_density = SheetDensity::roomy;
  bool right_closed = false;
  bool left_closed = false;
  std::optional<float> left_w;
  std::optional<float> right_w;
  Tab tab = Tab::File;
  bool seeded = false;

  template <class V>
  void visit(V& v) {
    using record::field;
    v(field(density, "density"));
    v(field(open, "open"));
    v(field(visible, "visible"));
    v(field(starred, "starred"));
    v(field(fav_groups, "fav_groups"));
    v(field(pinned, "pinned"));
    v(field(bar_pinned, "bar_pinned"));
    v(field(head_dropped, "head_dropped"));
    v(field(preset_view, "preset_view"));
    v(field(left_folded, "left_folded"));
    v(field(left_accordion, "left_accordion"));
    v(field(left_presets, "left_presets"));
    v(field(sheet_density, "sheet_density"));
    v(field(right_closed, "right_closed"));
    v(field(left_closed, "left_closed"));
    v(field(left_w, "left_w"));
    v(field(right_w, "right_w"));
    v(field(tab, "tab"));
    v(field(seeded, "seeded"));
  }
  static constexpr json::Form json_form{"SidebarState"};
};

// The default favourites and title-bar pins of every module that has some.
constexpr std::array<std::string_view, 34> DEFAULT_STARRED{
    "highlight_recovery",
    "crop_ratio",
    "denoise_strength",
    "denoise_radius",
    "capture_radius",
    "capture_contrast",
    "export_quality",
    "export_resolution",
    "export_overwrite",
    "lut_input_gamma",
    "lut_output_gamma",
    "input_ev",
    "white_balance_temperature",
    "white_balance_tint",
    "hdr_shadow_lift",
    "hdr_mix",
    "spectral_lut_resolution",
    "lens_blur",
    "halation",
    "dir_amount",
    "film_gamma",
    "grain_amount",
    "grain_mix",
    "print_exposure",
    "print_gamma",
    "negative_conversion_exposure",
    "negative_conversion_contrast",
    "print_black_level",
    "print_white_level",
    "sharpen_amount",
    "sharpen_radius",
    "fade",
    "draft_resolution",
    "clean_resolution",
};
// Each key here also stands in DEFAULT_STARRED, so seeding never pins a control without starring
// it too.
constexpr std::array<std::string_view, 22> DEFAULT_PINNED{
    "denoise_strength",
    "denoise_radius",
    "capture_radius",
    "input_ev",
    "white_balance_temperature",
    "white_balance_tint",
    "hdr_shadow_lift",
    "hdr_mix",
    "lens_blur",
    "halation",
    "dir_amount",
    "film_gamma",
    "grain_amount",
    "grain_mix",
    "print_exposure",
    "print_gamma",
    "negative_conversion_exposure",
    "negative_conversion_contrast",
    "print_black_level",
    "print_white_level",
    "sharpen_amount",
    "sharpen_radius",
};

// Turns the value back into tokens because invalid_type words its message from a cursor and a
// token, not from a json::Value.
std::string invalid_type_of(const json::Value& v, std::string_view expected) {
  const json::Tokens tokens = json::Tokens::of_value(v);
  json::Cursor c(tokens);
  return json::detail::invalid_type(c, c.peek(), expected);
}

// An object of module keys to values of type T (read first, whatever the key); entries
// whose key is no module key are dropped, and a later entry of a key wins.
template <class T, class Store>
Status read_module_map(const json::Value& v, Store&& store) {
  const json::Object* object = v.if_object();
  if (object == nullptr) return fail(invalid_type_of(v, "a map"));
  for (const auto& [key, member] : *object) {
    Result<T> value = json::from_value<T>(member);
    if (!value) return fail(value.error());
    if (const auto id = settings::module_from_key(key)) store(*id, *value);
  }
  return {};
}

// Unknown keys are skipped and repeated ones collapse; the stored order is lost, unlike in
// control_list.
std::set<ControlId> control_set(const std::vector<std::string>& keys) {
  std::set<ControlId> out;
  for (const auto& k : keys)
    if (const auto id = controls::control_from_key(k)) out.insert(*id);
  return out;
}

// Keeps the stored order and any repeats, and skips unknown keys. Only the title bar passes
// with_reset_all, since "reset_all" stands for an entry there; in a favourite group the word is
// looked up like any other key.
std::vector<ControlId> control_list(const std::vector<std::string>& keys, bool with_reset_all) {
  std::vector<ControlId> out;
  for (const auto& k : keys) {
    if (with_reset_all && k == "reset_all")
      out.push_back(ControlId::reset_all());
    else if (const auto id = controls::control_from_key(k))
      out.push_back(*id);
  }
  return out;
}

// The counterpart of control_list: the reset-all entry is written under the same word that is
// tested for there, so the two spellings must stay equal.
std::vector<std::string> keys_of(const auto& controls) {
  std::vector<std::string> out;
  for (const ControlId& c : controls) out.emplace_back(c.is_reset_all() ? "reset_all" : c.key());
  return out;
}

// A stored size that is no finite number is taken as none.
std::optional<float> finite_size(std::optional<float> v, std::string_view name) {
  // A NaN kept here would also make same_layout report a difference each time, even between a
  // state and its own copy, because NaN equals nothing.
  if (v && !std::isfinite(*v)) {
    logging::logger("talvane::settings")->warn("the sidebar's {} is no finite number; it is left unset", name);
    return std::nullopt;
  }
  return v;
}

// With `unread`, a module map that does not read is listed there and left empty;
// without, it fails the conversion.
Result<SidebarState> from_wire(const SidebarWire& w, std::vector<json::UnreadMember>* unread = nullptr) {
  SidebarState s;
  // Passes a good status through, and a bad one too when the caller gave no list. Otherwise the
  // stored value is recorded with the error, so a caller that hands the list to
  // write_sidebar_state as `kept` gets the member written back as it was.
  auto map_read = [&](std::string_view key, const json::Value& stored, Status st, auto& map) -> Status {
    if (st || !unread) return st;
    // read_module_map stores entries as it goes, so a map whose third entry is bad has already put
    // in up to two. Clearing keeps a half-read map from passing as the user's layout.
    map.clear();
    unread->push_back({std::string(key), st.error(), stored});
    return {};
  };
  // read_module_map runs while the arguments are evaluated, so the target map is already filled,
  // in whole or in part, when map_read looks at the status. The same holds for the two maps below.
  if (Status st = map_read("density", w.density,
                           read_module_map<DensityWord>(w.density,
                                                        [&](ModuleId id, DensityWord d) {
                                                          // Essential and Favorite both land on Essential, so
                                                          // a stored "Favorite" turns into "Essential" at the
                                                          // next write.
                                                          s.density[id] = d == DensityWord::Full
                                                                              ? ModuleDensity::Full
                                                                              : ModuleDensity::Essential;
                                                        }),
                           s.density);
      !st)
    return fail(st.error());
  if (Status st = map_read("open", w.open, read_module_map<bool>(w.open, [&](ModuleId id, bool b) { s.open[id] = b; }),
                           s.open);
      !st)
    return fail(st.error());
  if (Status st = map_read("visible", w.visible,
                           read_module_map<bool>(w.visible, [&](ModuleId id, bool b) { s.visible[id] = b; }),
                           s.visible);
      !st)
    return fail(st.error());
  s.starred = control_set(w.starred);
  for (const FavGroupWire& g : w.fav_groups) {
    FavGroup group{g.name, control_list(g.controls, false), {}};
    settings::parse_module_keys(g.titles_dropped, group.titles_dropped);
    s.fav_groups.push_back(std::move(group));
  }
  s.pinned = control_set(w.pinned);
  s.bar_pinned = control_list(w.bar_pinned, true);
  for (const RawSlotWire& slot : w.head_dropped)
    if (const auto id = settings::module_from_key(slot.module)) s.head_dropped.emplace(*id, slot.index);
  s.preset_view = w.preset_view;
  s.left_folded.insert(w.left_folded.begin(), w.left_folded.end());
  s.left_accordion = finite_size(w.left_accordion, "left_accordion");
  s.left_presets = finite_size(w.left_presets, "left_presets");
  s.sheet_density = w.sheet_density;
  s.right_closed = w.right_closed;
  s.left_closed = w.left_closed;
  s.left_w = finite_size(w.left_w, "left_w");
  s.right_w = finite_size(w.right_w, "right_w");
  s.tab = w.tab;
  s.seeded = w.seeded;
  return s;
}

// A persisted member needs a line here, in from_wire, in SidebarWire::visit and in same_layout.
// Left out here, it would be written at its default whatever the state holds.
SidebarWire to_wire(const SidebarState& s) {
  SidebarWire w;
  json::Object density, open, visible;
  for (const auto& [id, d] : s.density) density.insert_or_assign(std::string(settings::module_key(id)), record::enum_name(d));
  for (const auto& [id, b] : s.open) open.insert_or_assign(std::string(settings::module_key(id)), b);
  for (const auto& [id, b] : s.visible) visible.insert_or_assign(std::string(settings::module_key(id)), b);
  w.density = std::move(density);
  w.open = std::move(open);
  w.visible = std::move(visible);
  w.starred = keys_of(s.starred);
  for (const FavGroup& g : s.fav_groups) {
    FavGroupWire gw{g.name, keys_of(g.controls), {}};
    for (ModuleId id : g.titles_dropped) gw.titles_dropped.emplace_back(settings::module_key(id));
    w.fav_groups.push_back(std::move(gw));
  }
  w.pinned = keys_of(s.pinned);
  w.bar_pinned = keys_of(s.bar_pinned);
  for (const auto& [id, index] : s.head_dropped) w.head_dropped.push_back({std::string(settings::module_key(id)), index});
  w.preset_view = s.preset_view;
  w.left_folded.assign(s.left_folded.begin(), s.left_folded.end());
  w.left_accordion = s.left_accordion;
  w.left_presets = s.left_presets;
  w.sheet_density = s.sheet_density;
  w.right_closed = s.right_closed;
  w.left_closed = s.left_closed;
  w.left_w = s.left_w;
  w.right_w = s.right_w;
  w.tab = s.tab;
  w.seeded = s.seeded;
  return w;
}

}  // namespace

std::size_t SidebarState::add_group() {
  fav_groups.emplace_back();
  changed = true;
  return fav_groups.size() - 1;
}

void SidebarState::remove_from_groups(ControlId id) {
  // `changed` is raised only when an entry really went, so an id that is in no group leaves the
  // state unmarked.
  for (FavGroup& g : fav_groups)
    if (std::erase(g.controls, id) > 0) changed = true;
}

void SidebarState::toggle_bar_pin(ControlId id) {
  if (const auto it = std::find(bar_pinned.begin(), bar_pinned.end(), id); it != bar_pinned.end())
    bar_pinned.erase(it);
  else
    bar_pinned.push_back(id);
  changed = true;
}

namespace {

// Where index `i` lands when the element at `from` moves to `to`.
std::size_t moved_index(std::size_t i, std::size_t from, std::size_t to) {
  // Moving 1 to 3 sends index 1 to 3, 2 to 1 and 3 to 2, while 0 and 4 stay. Moving 3 to 1 sends 3
  // to 1, 1 to 2 and 2 to 3.
  if (i == from) return to;
  if (from < to && i > from && i <= to) return i - 1;
  if (to < from && i >= to && i < from) return i + 1;
  return i;
}

}  // namespace

void SidebarState::move_group(std::size_t from, std::size_t to) {
  if (from >= fav_groups.size() || to >= fav_groups.size() || from == to) return;
  FavGroup g = std::move(fav_groups[from]);
  // `to` is the index in the finished list, so the group is taken out first and no correction is
  // needed. With A B C D, moving 1 to 3 leaves A C D and then inserts at 3, giving A C D B; the
  // last valid `to` is thus the end of the shortened list.
  fav_groups.erase(fav_groups.begin() + static_cast<std::ptrdiff_t>(from));
  fav_groups.insert(fav_groups.begin() + static_cast<std::ptrdiff_t>(to), std::move(g));
  if (rename) rename->group = moved_index(rename->group, from, to);
  if (group_menu) group_menu = moved_index(*group_menu, from, to);
  if (dragged_group) dragged_group = moved_index(*dragged_group, from, to);
  changed = true;
}

void SidebarState::delete_group(std::size_t g) {
  if (g >= fav_groups.size()) return;
  fav_groups.erase(fav_groups.begin() + static_cast<std::ptrdiff_t>(g));
  // Indices above `g` have dropped by one, so a kept index could name the wrong group or lie past
  // the end. All three are cleared instead of shifted, and a name being typed is lost even when it
  // was for another group.
  rename.reset();
  group_menu.reset();
  dragged_group.reset();
  changed = true;
}

void SidebarState::commit_rename() {
  // Taking the rename out first ends it on every path below, including the one where the group is
  // gone. The local copy also owns the text that the view below points into.
  std::optional<GroupRename> r = std::exchange(rename, std::nullopt);
  if (!r) return;
  constexpr std::string_view space = " \t\n\r\f\v";
  std::string_view text = r->text;
  // For blank text the search gives npos, and min turns that into the full length, since
  // remove_prefix must not go past the end. The next line then finds npos in the empty view, and
  // npos + 1 wraps to 0, which yields an empty name.
  text.remove_prefix(std::min(text.find_first_not_of(space), text.size()));
  text = text.substr(0, text.find_last_not_of(space) + 1);
  if (r->group >= fav_groups.size()) return;
  std::optional<std::string> name;
  if (!text.empty()) name.emplace(text);
  // Committing the name the group already has, or blank text for an unnamed group, does not mark
  // the state changed.
  if (fav_groups[r->group].name != name) {
    fav_groups[r->group].name = std::move(name);
    changed = true;
  }
}

void SidebarState::end_rename(bool escape, bool focus_lost) {
  if (escape) {
    rename.reset();
    rename_focus = false;
  } else if (focus_lost) {
    commit_rename();
  }
}

namespace {

void store_width(std::optional<float>& stored, float width, float minimum, bool& changed) {
  const WidthRange range = panel_width_range(minimum);
  // std::clamp would hand a NaN back, and a NaN differs from any stored width, so each call would
  // mark the state changed; it takes the maximum instead. Rounding comes before the comparison, so
  // a drag from 240.2 to 240.4 inside the range stores 240 once and marks one change.
  const float w = std::round(std::isnan(width) ? range.max : std::clamp(width, range.min, range.max));
  if (stored != w) {
    stored = w;
    changed = true;
  }
}

}  // namespace

void SidebarState::set_left_width(float width) {
  store_width(left_w, width, theme::metric(&theme::Metrics::min_left_w), changed);
}

void SidebarState::set_right_width(float width) {
  store_width(right_w, width, theme::metric(&theme::Metrics::min_right_w), changed);
}

void SidebarState::curate(ControlId id) {
  switch (curation) {
    case CurationMode::off: return;
    case CurationMode::title_bars:
      changed = true;
      // erase returns how many entries it removed: 1 means the control was pinned and now is not,
      // 0 means it was not, so it is added. The favourites case below toggles in the same way.
      if (!pinned.erase(id)) pinned.insert(id);
      return;
    case CurationMode::favourites:
      changed = true;
      if (starred.erase(id))
        remove_from_groups(id);
      else
        starred.insert(id);
      return;
  }
}

void SidebarState::seed() {
  // `seeded` is persisted with the layout, so once it has been stored, defaults the user has since
  // unstarred or unpinned do not come back on the next load.
  if (seeded) return;
  seeded = true;
  for (std::string_view k : DEFAULT_STARRED)
    if (const auto id = controls::control_from_key(k)) starred.insert(*id);
  for (std::string_view k : DEFAULT_PINNED)
    if (const auto id = controls::control_from_key(k)) pinned.insert(*id);
}

bool SidebarState::same_layout(const SidebarState& o) const {
  // The maps are compared as stored, not by what they mean: a module with an explicit Essential
  // entry differs from one with no entry, though both show as Essential.
  return density == o.density && open == o.open && visible == o.visible && starred == o.starred &&
         fav_groups == o.fav_groups && pinned == o.pinned && bar_pinned == o.bar_pinned &&
         head_dropped == o.head_dropped && preset_view == o.preset_view && left_folded == o.left_folded &&
         left_accordion == o.left_accordion && left_presets == o.left_presets && sheet_density == o.sheet_density &&
         right_closed == o.right_closed && left_closed == o.left_closed && left_w == o.left_w &&
         right_w == o.right_w && tab == o.tab && seeded == o.seeded;
}

void write_sidebar_state(json::Sink& sink, const SidebarState& state, std::span<const json::UnreadMember> kept) {
  sink.begin_object();
  json::write_fields(sink, to_wire(state), kept);
  sink.end_object();
}

Status read_sidebar_state(json::Cursor& c, SidebarState& out) {
  SidebarWire wire;
  if (Status s = json::read_value(c, wire); !s) return s;
  Result<SidebarState> state = from_wire(wire);
  // from_wire works on converted values and knows no position in the text, so the cursor's last
  // token supplies the place for the error.
  if (!state) return fail(c.fault_at(c.last(), state.error()));
  // `out` is assigned only here, so a failed read leaves it as it was. A good read replaces the
  // whole state, which also resets runtime members such as `changed`, `curation` and `rename`.
  out = std::move(*state);
  return {};
}

Status read_sidebar_members(json::Cursor& c, SidebarState& out, std::vector<json::UnreadMember>& unread) {
  // Anything but an object goes to the strict reader, where one bad member fails the whole read
  // and nothing is added to `unread`.
  if (c.peek().kind != json::TokenKind::begin_object) return read_sidebar_state(c, out);
  SidebarWire wire;
  const Status text = json::read_record_members(c, wire, unread);
  // value() has a result here because from_wire fails only through map_read, which always reports
  // success once it is given a list. The conversion runs even when `text` is a failure, so the
  // members read before the fault still reach `out`.
  out = from_wire(wire, &unread).value();
  return text;
}

Result<SidebarState> sidebar_state_from_text(std::string_view text) {
  const json::Tokens tokens = json::Tokens::of_text(text);
  json::Cursor c(tokens);
  SidebarState out;
  if (Status s = read_sidebar_state(c, out); !s) return fail(s.error());
  // The read above ends with the layout value itself, so a syntax error behind it would go
  // unnoticed without this look at the next token.
  if (c.peek().kind == json::TokenKind::error) return fail(c.syntax_fault(c.peek()));
  return out;
}

WidthRange panel_width_range(float minimum) {
  const auto [card_width, row_gap, maximum] = theme::TOKENS.read([](const theme::Tokens& t) {
    return std::array<float, 3>{t.metric.card_width, t.metric.row_gap, t.metric.max_sidebar_w};
  });
  const float top = std::isnan(maximum) ? card_width + 2.0f * row_gap : maximum;
  // std::clamp needs a minimum no greater than the maximum, and this line keeps that order: a
  // minimum of 400 with a maximum of 320 gives 320 to 320. The negated comparison is also true
  // when `top` is no number.
  if (std::isnan(minimum) || !(minimum <= top)) return {top, top};
  return {minimum, top};
}

float clamp_panel_width(std::optional<float> stored, float minimum) {
  const auto [card_width, row_gap] = theme::TOKENS.read([](const theme::Tokens& t) {
    return std::array<float, 2>{t.metric.card_width, t.metric.row_gap};
  });
  const WidthRange range = panel_width_range(minimum);
  const float width = stored.value_or(card_width + 2.0f * row_gap);
  // Only the drawn width is limited and the stored one stays: 500 stored under a maximum of 320
  // draws at 320, and at 500 again once the maximum allows it. The design width is held to the
  // range as well.
  return std::isnan(width) ? range.max : std::clamp(width, range.min, range.max);
}

}  // namespace talvane::sidebar
