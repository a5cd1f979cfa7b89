/*
 * Exercises the helpers behind the application modules: reading module keys, listing and hiding
 * modules, collecting title-bar controls by tab, and turning requested or recorded values into
 * control operations. Most of the tests feed small hand-built lists, so the expected order and the
 * dropped entries can be read off the input. The visibility test instead changes a SidebarState
 * and checks it after each toggle, and one title-bar test runs over the lists the modules
 * themselves offer.
 */
#include <gtest/gtest.h>

#include <set>
#include <span>
#include <string>
#include <vector>

#include "sidebar/panel/app_modules_pages.hpp"
#include "sidebar/panel/apply.hpp"
#include "sidebar/panel/favs.hpp"
#include "sidebar/state.hpp"

namespace talvane::sidebar::modules {
namespace {

using controls::ControlId;
using controls::CtlOp;
using controls::ModuleId;
using controls::OpKind;

TEST(AppModulesPages, ParseModuleKeysIsExact) {
  // The set starts with grain to show that parsing adds to what is there. Matching is exact:
  // "Optical" fails on its capital, " crop" on its leading space, and "film" is not taken as short
  // for "film_stock"; such keys and the empty one are skipped without an error.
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
  std::vector<ModuleId> app;
  for (const ModuleDef& d : tabs[5].modules) app.push_back(d.id);
  EXPECT_EQ(app, (std::vector<ModuleId>{ModuleId::interface, ModuleId::performance, ModuleId::debug, ModuleId::about}));

  SidebarState state;
  // A fresh state lists the module already. Each toggle must leave an explicit entry, false and
  // then true, because at() throws when the map has none; switching back on does not erase the
  // entry.
  EXPECT_TRUE(module_listed(state, ModuleId::hdr));
  toggle_module_listed(state, ModuleId::hdr);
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
  // The return type has to be spelled out, since the branches return vectors and an empty brace
  // list. The spans view the vectors above, so those must outlive their use.
  auto lists = [&](ModuleId id) -> std::span<const ControlId> {
    if (id == ModuleId::exposure) return exposure;
    if (id == ModuleId::white_balance) return white_balance;
    if (id == ModuleId::optical) return optical;
    return {};
  };
  // The result follows the order asked for and drops tabs with nothing to show: Favs and Geom
  // vanish, leaving Film at 0 and Tone at 1.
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

// Over the modules' own title-bar lists, every tab but Application, as the Basic tab
// walks them.
TEST(AppModulesPages, TitleBarModulesOfTheModulesOwnLists) {
  const std::vector<Tab> tabs{Tab::File, Tab::Geom, Tab::Tone, Tab::Film, Tab::Print};
  const auto offered = [](ModuleId m) { return panel::basic_controls(m); };
  std::vector<std::pair<Tab, std::vector<ModuleId>>> got;
  for (const TitleBarTab& t : title_bar_modules_by_tab(tabs, offered)) {
    // The tab's entry goes in with an empty list first, because the inner loop fills it through
    // back().
    got.emplace_back(t.tab, std::vector<ModuleId>{});
    for (const auto& [def, list] : t.modules) got.back().second.push_back(def.id);
  }
  const std::vector<std::pair<Tab, std::vector<ModuleId>>> expected{
      {Tab::File, {ModuleId::denoise, ModuleId::capture_sharpen}},
      {Tab::Geom, {ModuleId::crop}},
      {Tab::Tone, {ModuleId::exposure, ModuleId::white_balance}},
      {Tab::Film, {ModuleId::film_stock, ModuleId::optical, ModuleId::grain}},
      {Tab::Print, {ModuleId::paper_stock, ModuleId::paper_development}},
  };
  EXPECT_EQ(got, expected);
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
  // Module byte 18 is the kind of Negative Conversion, whose ModuleId is 19; byte 19 is
  // Paper Development, ModuleId 18.
  const ControlId enabled{18, 0};
  const ControlId flare{18, 4};
  const ControlId contrast{18, 2};
  const ControlId print_gamma{19, 0};
  // The ids above are built from raw module bytes, so their keys are checked before the test
  // relies on them.
  ASSERT_EQ(flare.key(), "negative_conversion_flare");
  ASSERT_EQ(print_gamma.key(), "print_gamma");
  // Contrast is left out on purpose. Of the four requests, print_gamma falls away as another
  // module's control and contrast as one not described, which leaves flare and enabled. They come
  // out in request order, flare first, although the specs list the switch first.
  const std::vector<ControlSpec> specs{spec(SpecKind::Switch, enabled), spec(SpecKind::Slider, flare)};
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
  // The module matches print_gamma here, but these specs do not describe it, so the result is an
  // empty list and not an error.
  EXPECT_TRUE(module_set_requests(requests, ModuleId::paper_development, specs)->empty());
  const std::vector<ControlSpec> paper{spec(SpecKind::Slider, print_gamma)};
  const auto developed = module_set_requests(requests, ModuleId::paper_development, paper);
  ASSERT_EQ(developed->size(), 1u);
  EXPECT_EQ((*developed)[0].id, print_gamma);
  EXPECT_EQ((*developed)[0].op.num, 1.2f);

  const ControlId core = ControlId::of(ModuleId::optical, 10);
  // The control is described and belongs to the module, so the refusal can come only from its
  // Triple kind, which one number cannot fill.
  const std::vector<ControlSpec> optical{spec(SpecKind::Triple, core)};
  const std::vector<panel::NamedValue> triple{{core, 1.0f}};
  const auto refused = module_set_requests(triple, ModuleId::optical, optical);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "--set: scatter_core takes no single value");
}

TEST(AppModulesPages, RecordedValuesPutDiscreteFirst) {
  using K = RecordedDiscrete::Kind;
  const ControlId grain_on = ControlId::of(ModuleId::grain, 0), grain_amount = ControlId::of(ModuleId::grain, 1);
  const ControlId stats = ControlId::of(ModuleId::grain, 7), triple = ControlId::of(ModuleId::optical, 10);
  // A Switch entry carries its value in the third field and a Choice entry in the fourth. The
  // Other entry has no single value and is dropped, so four records give three operations: the
  // switch, the choice, then the slider.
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
