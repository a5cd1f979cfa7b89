/*
 * Calls the functions that filter keys, tabs, set requests and recorded values directly, on small
 * hand-made inputs, and checks what is kept, what is dropped and in which order the rest comes
 * out. No module body is run. The visibility test carries one SidebarState through its steps, so
 * their order matters there; the other tests build their inputs once and compare the result.
 */
#include <gtest/gtest.h>

#include <set>
#include <span>
#include <string>
#include <vector>

#include "sidebar/modules/app_modules_pages.hpp"
#include "sidebar/panel/apply.hpp"
#include "sidebar/state.hpp"

namespace talvane::sidebar::modules {
namespace {

using controls::ControlId;
using controls::CtlOp;
using controls::ModuleId;
using controls::OpKind;

// Keys match whole and by case, and the matches join what the set already holds. Of the seven,
// film_stock, export and about are added; Optical fails on its capital, film is only a prefix, and
// neither the space before crop nor the empty string is forgiven. grain stays from the start.
TEST(AppModulesPages, ParseModuleKeysIsExact) {
  std::set<ModuleId> ids{ModuleId::grain};
  const std::vector<std::string> keys{"Optical", "film", "film_stock", "export", "about", " crop", ""};
  parse_module_keys(keys, ids);
  EXPECT_EQ(ids, (std::set<ModuleId>{ModuleId::export_, ModuleId::film_stock, ModuleId::grain, ModuleId::about}));
}

TEST(AppModulesPages, VisibilityPageAndToggle) {
  const auto tabs = visibility_tabs();
  ASSERT_EQ(tabs.size(), 6u);
  EXPECT_EQ(tabs[1].name, "Geometry");
  ASSERT_EQ(tabs[1].modules.size(), 1u);
  // ModuleId also has a modules entry, which this page leaves out of its list.
  std::vector<ModuleId> app;
  for (const ModuleDef& d : tabs[5].modules) app.push_back(d.id);
  EXPECT_EQ(app, (std::vector<ModuleId>{ModuleId::interface, ModuleId::performance, ModuleId::debug, ModuleId::about}));

  SidebarState state;
  EXPECT_TRUE(module_listed(state, ModuleId::hdr));
  toggle_module_listed(state, ModuleId::hdr);
  // at() throws when the entry is missing, so this also checks that a toggle stores an explicit
  // value, false first and true after the second one, instead of erasing the entry.
  EXPECT_EQ(state.visible.at(ModuleId::hdr), false);
  EXPECT_TRUE(state.changed);
  EXPECT_FALSE(module_listed(state, ModuleId::hdr));
  toggle_module_listed(state, ModuleId::hdr);
  EXPECT_EQ(state.visible.at(ModuleId::hdr), true);
  EXPECT_TRUE(module_listed(state, ModuleId::hdr));
}

TEST(AppModulesPages, TitleBarModulesByTab) {
  const std::vector<ControlId> exposure{ControlId::of(ModuleId::exposure, 2)};
  const std::vector<ControlId> white_balance{ControlId::of(ModuleId::white_balance, 0),
                                             ControlId::of(ModuleId::white_balance, 1)};
  const std::vector<ControlId> optical{ControlId::of(ModuleId::optical, 3)};
  // The spans view the three vectors above, which have to outlive them; a module not named here
  // gets an empty span.
  auto lists = [&](ModuleId id) -> std::span<const ControlId> {
    if (id == ModuleId::exposure) return exposure;
    if (id == ModuleId::white_balance) return white_balance;
    if (id == ModuleId::optical) return optical;
    return {};
  };
  // Four tabs go in and two come out, in the order asked. Favs and Geom have no module with a
  // control here, so they are dropped rather than returned empty.
  const std::vector<Tab> asked{Tab::Film, Tab::Favs, Tab::Geom, Tab::Tone};
  const auto out = title_bar_modules_by_tab(asked, lists);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].tab, Tab::Film);
  ASSERT_EQ(out[0].modules.size(), 1u);
  EXPECT_EQ(out[0].modules[0].first.id, ModuleId::optical);
  EXPECT_EQ(out[1].tab, Tab::Tone);
  ASSERT_EQ(out[1].modules.size(), 2u);
  EXPECT_EQ(out[1].modules[0].first.id, ModuleId::exposure);
  EXPECT_EQ(out[1].modules[1].second.size(), 2u);
}

TEST(AppModulesPages, SetRequestsOfOneModule) {
  using controls::ControlSpec;
  using controls::SpecKind;
  auto spec = [](SpecKind kind, ControlId id) {
    ControlSpec s;
    s.kind = kind;
    s.id = id;
    return s;
  };
  // ModuleId 18 is Negative Conversion, which is ModuleId 19.
  const ControlId enabled = ControlId::of(ModuleId::negative_conversion, 0);
  const ControlId flare = ControlId::of(ModuleId::negative_conversion, 4);
  const ControlId contrast = ControlId::of(ModuleId::negative_conversion, 2);
  const ControlId print_gamma = ControlId::of(ModuleId::paper_development, 0);
  const std::vector<ControlSpec> specs{spec(SpecKind::Switch, enabled), spec(SpecKind::Slider, flare)};
  // Four requests leave two: print_gamma belongs to another module and contrast has no spec, and
  // both are dropped without an error. The output keeps the order of the requests, not that of the
  // specs, where enabled comes first.
  const std::vector<panel::NamedValue> requests{
      {flare, 0.25f}, {print_gamma, 1.2f}, {contrast, 2.0f}, {enabled, 0.0f}};
  const auto out = module_set_requests(requests, ModuleId::negative_conversion, specs);
  ASSERT_TRUE(out.has_value()) << out.error();
  ASSERT_EQ(out->size(), 2u);
  EXPECT_EQ((*out)[0].id, flare);
  EXPECT_EQ((*out)[0].op.kind, OpKind::Num);
  EXPECT_EQ((*out)[0].op.num, 0.25f);
  EXPECT_EQ((*out)[1].id, enabled);
  EXPECT_EQ((*out)[1].op.kind, OpKind::Flag);
  EXPECT_FALSE((*out)[1].op.flag);
  // print_gamma now matches the module but has no spec in the list, so the call succeeds with
  // nothing in it.
  EXPECT_TRUE(module_set_requests(requests, ModuleId::paper_development, specs)->empty());

  const ControlId core = ControlId::of(ModuleId::optical, 10);
  const std::vector<ControlSpec> optical{spec(SpecKind::Triple, core)};
  // A single value for a Triple is an error of the whole call, not a request to drop.
  const std::vector<panel::NamedValue> triple{{core, 1.0f}};
  const auto refused = module_set_requests(triple, ModuleId::optical, optical);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "--set: scatter_core takes no single value");
}

TEST(AppModulesPages, RecordedValuesPutDiscreteFirst) {
  using K = RecordedDiscrete::Kind;
  const ControlId grain_on = ControlId::of(ModuleId::grain, 0), grain_amount = ControlId::of(ModuleId::grain, 1);
  const ControlId stats = ControlId::of(ModuleId::grain, 7), triple = ControlId::of(ModuleId::optical, 10);
  // triple, of kind Other, falls away, so four records become three. The kind picks the field that
  // counts: stats gives choice 2 and its false is ignored.
  const std::vector<RecordedDiscrete> discrete{{grain_on, K::Switch, true, 0}, {triple, K::Other}, {stats, K::Choice, false, 2}};
  const std::vector<RecordedSlider> sliders{{grain_amount, 0.5f}};
  const auto out = recorded_values(discrete, sliders);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].id, grain_on);
  EXPECT_EQ(out[0].op.kind, OpKind::Flag);
  EXPECT_TRUE(out[0].op.flag);
  EXPECT_EQ(out[1].id, stats);
  EXPECT_EQ(out[1].op.kind, OpKind::Choice);
  EXPECT_EQ(out[1].op.choice, 2u);
  EXPECT_EQ(out[2].id, grain_amount);
  EXPECT_EQ(out[2].op.kind, OpKind::Num);
  EXPECT_EQ(out[2].op.num, 0.5f);
}

}  // namespace
}  // namespace talvane::sidebar::modules
