// The window's frames: crop, zoom, the pickers, LUT bakes, the action list, the sheet's
// keys and actions, and the band strip.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/app_frames.hpp"

namespace talvane::app {
namespace {

TEST_F(AppFrames, CropKeysAndTheEscapeChain) {
  open_and_settle();
  tap(kit::Key::C);
  ASSERT_TRUE(app->crop_edit().editing);
  EXPECT_TRUE(app->crop_edit().new_box) << "no crop yet: a new box is drawn";
  std::vector<settings::AspectPreset> presets;
  for (int i = 0; i < 6; ++i) {
    tap(kit::Key::A);
    presets.push_back(app->look_state().look.further.crop_ratio.aspect_preset);
  }
  using P = settings::AspectPreset;
  EXPECT_EQ(presets, (std::vector{P::Square, P::Ratio4x3, P::Ratio3x2, P::Ratio16x9, P::Ratio5x4, P::Free}));
  tap(kit::Key::V, {.ctrl = true});
  EXPECT_TRUE(app->look_state().look.further.crop_ratio.ratio_landscape) << "Ctrl+V does not flip the ratio";

  app->pickers().wb_eyedropper = true;
  tap(kit::Key::Escape);
  EXPECT_FALSE(app->crop_edit().editing) << "the first Escape cancels the crop edit";
  EXPECT_TRUE(app->pickers().wb_eyedropper);
  EXPECT_FALSE(app->look_state().look.params.crop);
  tap(kit::Key::Escape);
  EXPECT_FALSE(app->pickers().wb_eyedropper) << "the second switches the eyedropper off";

  // Drawing a box in the viewport and clicking commits it.
  tap(kit::Key::C);
  const kit::Vec2 from = on_picture({0.25f, 0.125f}), to = on_picture({0.75f, 0.6875f});
  h.move_pointer(from);
  frame();
  h.move_pointer(to);
  frame();
  click(to);
  EXPECT_FALSE(app->crop_edit().editing);
  ASSERT_TRUE(app->look_state().look.params.crop);
  EXPECT_NEAR(app->look_state().look.params.crop->x, fraction_of(from).x, 1e-3f);
  EXPECT_NEAR(app->look_state().look.params.crop->width, fraction_of(to).x - fraction_of(from).x, 1e-3f);
  EXPECT_TRUE(app->view().fit);
}

// A ratio picked in the Crop module refits a committed crop to the largest centred crop
// of that ratio, and the box being edited to the same area and centre; without a crop
// nothing changes. The pick is a click on the Geometry tab's "1:1", next to the selected
// "Free".
TEST_F(AppFrames, ARatioPickedInTheCropModuleRefitsTheCrop) {
  struct Case {
    const char* name;
    bool editing;
    std::optional<settings::CropRect> crop;  // committed, or (editing) the box
    std::optional<settings::CropRect> expected;
  };
  const float side = std::sqrt(0.25f * 2.0f / 3.0f);  // the 0.5 x 0.5 box's area at 1:1 of 600 x 400
  const Case cases[] = {
      {"committed crop", false, settings::CropRect{0.1f, 0.1f, 0.5f, 0.5f},
       settings::CropRect{1.0f / 6.0f, 0.0f, 2.0f / 3.0f, 1.0f}},
      {"box being edited", true, settings::CropRect{0.25f, 0.25f, 0.5f, 0.5f},
       settings::CropRect{0.5f - side / 2.0f, 0.5f - side * 0.75f, side, side * 1.5f}},
      {"no crop", false, std::nullopt, std::nullopt},
  };
  open_and_settle();
  app->sidebar().tab = sidebar::Tab::Geom;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app->look_state().look.further.crop_ratio = {};
    app->crop_edit() = {};
    app->look_state().look.params.crop = c.editing ? std::nullopt : c.crop;
    if (c.editing) {
      push(ActionKind::EditCrop);
      frame();
      ASSERT_TRUE(app->crop_edit().editing);
      app->crop_edit().edit = ui::CropBox::of(*c.crop);
    }
    // The selected cell of the sidebar's first picker: "Free" of the ratio grid, the
    // topmost fill of a selected cell below the tab strip.
    const kit::FrameOutput out = frame();
    const std::uint32_t selected = kit::Color32::from_gray(0x4d).to_straight_abgr();
    using sidebar::theme::Metrics;
    const float sidebar_left = 800.0f - app->sidebar().right_w.value_or(0.0f);
    const float below_strip = sidebar::theme::metric(&Metrics::bar_height) +
                              sidebar::theme::metric(&Metrics::row_gap) +
                              sidebar::theme::metric(&Metrics::tab_strip_h);
    std::vector<kit::Vec2> fill;
    for (const kit::DrawList& l : out.lists)
      for (const kit::DrawVertex& v : l.vertices)
        if (v.abgr == selected && v.pos.x > sidebar_left && v.pos.y > below_strip) fill.push_back(v.pos);
    std::optional<kit::Rect> cell;
    if (!fill.empty()) {
      const float top = std::min_element(fill.begin(), fill.end(), [](kit::Vec2 a, kit::Vec2 b) { return a.y < b.y; })->y;
      for (const kit::Vec2 p : fill)
        if (p.y < top + 36.0f) cell = cell ? cell->union_with({p, p}) : kit::Rect{p, p};
    }
    ASSERT_TRUE(cell) << "no selected picker cell in the sidebar";
    click({cell->center().x + cell->width() + 2.0f, cell->center().y});
    ASSERT_EQ(app->look_state().look.further.crop_ratio.aspect_preset, settings::AspectPreset::Square);
    frame();
    const std::optional<settings::CropRect> got =
        c.editing ? std::optional(app->crop_edit().edit.rect()) : app->look_state().look.params.crop;
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (!got) continue;
    EXPECT_NEAR(got->x, c.expected->x, 1e-4f);
    EXPECT_NEAR(got->y, c.expected->y, 1e-4f);
    EXPECT_NEAR(got->width, c.expected->width, 1e-4f);
    EXPECT_NEAR(got->height, c.expected->height, 1e-4f);
    if (c.editing) push(ActionKind::CancelCrop);
    frame();
  }
}

// C pressed with the pointer anywhere, then a drag across the picture: the box is the
// drag's, from its press to its release, and it stays there for Enter.
TEST_F(AppFrames, ANewCropBoxRunsFromThePressToTheRelease) {
  open_and_settle();
  h.move_pointer(on_picture({0.5f, 0.5f}));
  frame();
  tap(kit::Key::C);
  ASSERT_TRUE(app->crop_edit().new_box);
  const kit::Vec2 from = on_picture({0.2f, 0.25f}), to = on_picture({0.4f, 0.6f});
  drag(from, to);
  h.move_pointer(on_picture({0.9f, 0.9f}));
  frame();
  const ui::CropBox drawn{fraction_of(from).x, fraction_of(from).y, fraction_of(to).x - fraction_of(from).x,
                          fraction_of(to).y - fraction_of(from).y};
  const ui::CropBox& edit = app->crop_edit().edit;
  EXPECT_NEAR(edit.x, drawn.x, 1e-3f);
  EXPECT_NEAR(edit.y, drawn.y, 1e-3f);
  EXPECT_NEAR(edit.w, drawn.w, 1e-3f) << "moving the pointer after the release leaves the box";
  EXPECT_NEAR(edit.h, drawn.h, 1e-3f);
  tap(kit::Key::Enter);
  ASSERT_FALSE(app->crop_edit().editing);
  ASSERT_TRUE(app->look_state().look.params.crop);
  EXPECT_NEAR(app->look_state().look.params.crop->x, drawn.x, 1e-3f);
  EXPECT_NEAR(app->look_state().look.params.crop->y, drawn.y, 1e-3f);
  EXPECT_NEAR(app->look_state().look.params.crop->width, drawn.w, 1e-3f);
  EXPECT_NEAR(app->look_state().look.params.crop->height, drawn.h, 1e-3f);
}

TEST_F(AppFrames, CropActionsAndHandleDrags) {
  open_and_settle();
  push(ActionKind::EditCrop);
  frame();
  ASSERT_TRUE(app->crop_edit().editing);
  EXPECT_EQ(app->crop_edit().edit, ui::kWholePicture) << "without a crop the edit starts as the whole picture";
  // Pressed about 4 points from the top-left corner, which follows the pointer.
  const kit::Vec2 to = on_picture({0.125f, 0.1f}), at = fraction_of(to);
  drag(on_picture({0.0f, 0.0f}) + kit::Vec2{3.0f, 3.0f}, to);
  EXPECT_NEAR(app->crop_edit().edit.x, at.x, 1e-4f);
  EXPECT_NEAR(app->crop_edit().edit.y, at.y, 1e-4f);
  EXPECT_NEAR(app->crop_edit().edit.w, 1.0f - at.x, 1e-4f) << "the right edge stays";
  push(ActionKind::EditCrop);
  frame();
  ASSERT_TRUE(app->look_state().look.params.crop);
  EXPECT_NEAR(app->look_state().look.params.crop->x, at.x, 1e-4f);

  push(ActionKind::EditCrop);
  frame();
  app->crop_edit().edit = {0.0f, 0.0f, 0.05f, 0.1f};
  push(ActionKind::CancelCrop);
  frame();
  ASSERT_TRUE(app->look_state().look.params.crop) << "cancelling puts the crop back";
  push(ActionKind::EditCrop);
  frame();
  app->crop_edit().edit = {0.0f, 0.0f, 0.05f, 0.1f};
  push(ActionKind::EditCrop);
  frame();
  EXPECT_FALSE(app->look_state().look.params.crop) << "committing a box under 1 % removes the crop";
}

// A 3:2 picture fills the viewport's width, so its right edge lies on the sidebar's resize
// edge. While the crop tool is open, a press within reach of the right-edge handle moves
// the handle, also where it lies beside the viewport, over the sidebar; away from every
// handle the edge still resizes the sidebar.
TEST_F(AppFrames, CropHandlesTakeThePointerBeforeTheSidebarsEdge) {
  open_and_settle();
  push(ActionKind::EditCrop);
  frame();
  frame();
  const kit::Rect picture = fitted_picture();
  ASSERT_FLOAT_EQ(picture.max.x, app->viewport_rect()->max.x) << "the picture fills the viewport's width";
  const std::optional<float> sidebar = app->sidebar().right_w;
  ASSERT_TRUE(sidebar);
  const float y = std::floor(picture.center().y);
  for (const float past : {-2.0f, 0.0f, 3.0f, 7.0f}) {
    app->crop_edit().edit = ui::kWholePicture;
    const kit::Vec2 from{picture.max.x + past, y};
    drag(from, from - kit::Vec2{100.0f, 0.0f});
    const ui::CropBox& edit = app->crop_edit().edit;
    EXPECT_NEAR(edit.x + edit.w, (from.x - 100.0f - picture.min.x) / picture.width(), 1e-3f)
        << past << " points past the edge: the edge follows the pointer";
    EXPECT_EQ(app->sidebar().right_w, sidebar) << past << " points past the edge";
  }
  app->crop_edit().edit = ui::kWholePicture;
  const kit::Vec2 away{picture.max.x + 3.0f, std::floor(picture.min.y + 0.3f * picture.height())};
  drag(away, away - kit::Vec2{100.0f, 0.0f});
  EXPECT_EQ(app->crop_edit().edit, ui::kWholePicture);
  ASSERT_TRUE(app->sidebar().right_w);
  EXPECT_NEAR(*app->sidebar().right_w, *sidebar + 100.0f, 1.0f) << "the sidebar's edge away from the handles";
}

TEST_F(AppFrames, WheelZoomRendersTheVisibleRegion) {
  open_and_settle();
  h.move_pointer({400.0f, 300.0f});
  frame();
  h.scroll({0.0f, 10.0f});
  frame();
  EXPECT_FALSE(app->view().fit);
  ASSERT_TRUE(app->visible_region());
  EXPECT_LT((*app->visible_region())[2], 1.0f) << "only part of the picture is in view";
  EXPECT_GT(*app->display_density(), 4.0f / 3.0f);
  h.scroll({0.0f, -40.0f});
  frame();
  EXPECT_TRUE(app->view().fit);
}

// The working level the zoom needs changes once the wheel rests: frames that scroll send
// no working render for it.
TEST_F(AppFrames, AWorkingLevelChangeWaitsForTheWheelToRest) {
  open_and_settle(4000, 3000);
  h.move_pointer({400.0f, 300.0f});
  frame();
  // Whatever the settling still asks for is answered first.
  answer_rounds(5);
  ASSERT_FALSE(app->viewport_workers().working_worker.in_flight);
  ASSERT_TRUE(app->viewport_workers().working.shape);
  const auto level_before = app->viewport_workers().working.shape->level;
  for (int i = 0; i < 3; ++i) {
    h.scroll({0.0f, 6.0f});
    frame();
    EXPECT_TRUE(requests(1).empty()) << "scrolling, frame " << i;
  }
  frame();
  const auto sent = requests(1);
  EXPECT_EQ(sent.size(), 1u) << "the wheel rests";
  ASSERT_TRUE(app->viewport_workers().working.shape);
  EXPECT_NE(app->viewport_workers().working.shape->level, level_before) << "a finer level for the closer view";
}

// Zoomed in to the context's level, the working render reads the context source itself,
// not a second copy of the same size.
TEST_F(AppFrames, TheWorkingSourceAtTheContextsLevelIsTheContextSource) {
  open_and_settle(4000, 3000);
  h.move_pointer({400.0f, 300.0f});
  bool met = false;
  for (int step = 0; step < 12 && !met; ++step) {
    h.scroll({0.0f, 1.0f});
    frame();
    answer_rounds(5);
    const auto& w = app->viewport_workers();
    ASSERT_TRUE(w.context);
    if (!w.working.source || w.working.source == app->loaded_picture().develop) continue;
    if (w.working.source->width() != w.context->width() || w.working.source->height() != w.context->height()) continue;
    EXPECT_EQ(w.working.source, w.context) << "step " << step;
    met = true;
  }
  EXPECT_TRUE(met) << "no zoom put the working render at the context's level";
}

TEST_F(AppFrames, WhiteBalanceEyedropper) {
  std::ostringstream out;
  app->set_picker_out(&out);
  open_and_settle();
  push(ActionKind::ToggleEyedropper);
  frame();
  ASSERT_TRUE(app->pickers().wb_eyedropper);
  app->look_state().look.params.white_balance.temperature_k = 3000.0f;
  click({400.0f, 300.0f});
  EXPECT_NE(out.str().find("[WB Picker] Sampled RAW RGB (linear): R=0.000, G=0.000, B=0.000\n"), std::string::npos)
      << out.str();
  EXPECT_NE(out.str().find("too dark"), std::string::npos);
  EXPECT_NE(app->look_state().look.params.white_balance.temperature_k, 3000.0f) << "set from neutral gains";
  EXPECT_FALSE(app->pickers().wb_pick) << "taken in the frame of the click";
  tap(kit::Key::Escape);
  EXPECT_FALSE(app->pickers().wb_eyedropper);
}

TEST_F(AppFrames, QualifierPickOnANewBand) {
  open_and_settle();
  auto* selective = fs::find_settings<fs::stages::SelectiveSettings>(app->look_state().look.settings);
  push(ActionKind::AddBand, 0);
  frame();
  ASSERT_EQ(selective->bands.size(), 1u);
  ASSERT_TRUE(app->pickers().pick.active());
  tap(kit::Key::Escape);
  EXPECT_TRUE(selective->bands.empty()) << "cancelling before a sample removes the new band";
  EXPECT_FALSE(app->pickers().pick.active());

  push(ActionKind::AddBand, 0);
  frame();
  for (auto& r : requests(1)) answer(1, *r);
  frame();
  const kit::Vec2 middle = on_picture({0.5f, 0.5f});
  click(middle);
  ASSERT_TRUE(app->pickers().pick.request);
  EXPECT_FALSE(app->pickers().pick.request->widen);
  for (auto& r : requests(1)) answer(1, *r);
  frame();
  auto working = requests(1);
  ASSERT_FALSE(working.empty());
  ASSERT_TRUE(working.back()->pick) << "the next working render carries the pick";
  EXPECT_NEAR(working.back()->pick->request.x, fraction_of(middle).x, 1e-3f);
  working.back()->pick->put({0.6f, 0.1f, 0.0f});
  frame();
  EXPECT_FALSE(app->pickers().pick.request);
  EXPECT_EQ(app->pickers().pick.added_kind, BandKind::None) << "a sampled band stays when the pick is cancelled";
  EXPECT_NEAR(selective->bands[0].qualifier.lightness.handles[1], 0.5f, 1e-4f) << "the plateau around L 0.6";
  tap(kit::Key::Delete);
  EXPECT_TRUE(app->pickers().pick.active()) << "a reset keeps the pick";
  EXPECT_EQ(selective->bands[0].qualifier.lightness.handles,
            fs::stages::default_selective_qualifier().lightness.handles);
  tap(kit::Key::Escape);
  ASSERT_EQ(selective->bands.size(), 1u) << "a band that took a sample stays";
}

// The band actions: a pick starts on a band, moves to another, ends on its own band's
// second press; an index past the bands does nothing; a band press while picking ends
// the pick and keeps what it sampled (and the band it added).
TEST_F(AppFrames, BandPicksStartMoveAndEnd) {
  open_and_settle();
  auto* selective = fs::find_settings<fs::stages::SelectiveSettings>(app->look_state().look.settings);
  selective->bands.resize(2);
  selective->bands[0].qualifier.opacity = 0.25f;
  struct Step {
    ActionKind kind;
    std::size_t band;
    bool active;
    std::size_t picked;
    const char* what;
  };
  const std::uint8_t sel = static_cast<std::uint8_t>(BandKind::Selective);
  for (const Step& s :
       {Step{ActionKind::PickBand, 0, true, 0, "starts"}, Step{ActionKind::PickBand, 1, true, 1, "moves"},
        Step{ActionKind::PickBand, 1, false, 1, "ends on the same band"},
        Step{ActionKind::PickBand, 7, false, 1, "past the bands"}}) {
    push(s.kind, sel, s.band);
    frame();
    EXPECT_EQ(app->pickers().pick.active(), s.active) << s.what;
    if (s.active) {
      EXPECT_EQ(app->pickers().pick.band, s.picked) << s.what;
    }
  }

  push(ActionKind::PickBand, sel, 0);
  frame();
  ASSERT_TRUE(app->pickers().pick.saved);
  EXPECT_EQ(app->pickers().pick.saved->opacity, 0.25f) << "the band's qualifier is kept to come back to";
  selective->bands[0].qualifier.opacity = 0.75f;  // as a sample would set it
  push(ActionKind::AddBand, sel);
  frame();
  EXPECT_FALSE(app->pickers().pick.active());
  EXPECT_EQ(selective->bands.size(), 2u) << "the press ends the pick and adds nothing";
  EXPECT_EQ(selective->bands[0].qualifier.opacity, 0.75f) << "what the pick sampled stays";

  push(ActionKind::AddBand, sel);
  frame();
  ASSERT_TRUE(app->pickers().pick.active());
  EXPECT_EQ(app->pickers().pick.band, 2u);
  push(ActionKind::AddBand, sel);
  frame();
  EXPECT_FALSE(app->pickers().pick.active());
  EXPECT_EQ(selective->bands.size(), 3u) << "the added band stays";
}

// A bake without a place to write says so; a second bake starts from nothing done, not
// from where the first one ended.
TEST_F(AppFrames, LutBakes) {
  app->look_state().look.further.lut_export.destination = settings::Destination::BesideImage;
  push(ActionKind::BakeLut);
  frame();
  EXPECT_FALSE(app->jobs().lut_job);
  EXPECT_THAT(err.str(), HasSubstr("[LUT] no image is loaded, so there is nowhere beside it\n"));

  open_and_settle();
  for (int bake = 0; bake < 2; ++bake) {
    push(ActionKind::BakeLut);
    frame();
    ASSERT_TRUE(app->jobs().lut_job) << bake;
    frame();
    ASSERT_TRUE(app->jobs().progress_bar) << bake;
    EXPECT_EQ(*app->jobs().progress_bar, 0.0f) << "bake " << bake << " has not moved yet";
    lut_senders.back().send(lut_bake::lut_event::Progress{0.5f});
    frame();
    EXPECT_NEAR(*app->jobs().progress_bar, 0.475f, 1e-6f);
    lut_senders.back().send(lut_bake::lut_event::Written{dir / "a.cube"});
    frame();
    EXPECT_FALSE(app->jobs().lut_job);
  }
  EXPECT_EQ(lut_folders.size(), 2u);
}

// The frame's list in push order: a kind past the last ends it; the project's pages; a
// module revealed on another tab.
TEST_F(AppFrames, TheActionListInPushOrder) {
  open_and_settle();
  push(ActionKind::OpenLicence);
  push(ActionKind::OpenProfileSources);
  app->actions().push_back({static_cast<ActionKind>(kActionKinds), 0, 0});
  push(ActionKind::Export);
  frame();
  // The licence file and the profile sources note, written out of the program to be
  // opened: what the repository holds, byte for byte.
  ASSERT_EQ(opened_urls.size(), 2u);
  const auto opened = [](const std::string& url) {
    EXPECT_TRUE(url.starts_with("file:///")) << url;
    std::ifstream in(url.substr(std::string_view("file://").size()), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const auto repository = [](const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_TRUE(opened_urls[0].ends_with("/LICENSE")) << opened_urls[0];
  EXPECT_TRUE(opened_urls[1].ends_with("/SOURCES.md")) << opened_urls[1];
  const std::string licence = opened(opened_urls[0]);
  EXPECT_TRUE(licence.starts_with("MIT License\n"));
  EXPECT_EQ(licence, repository(std::filesystem::path(TALVANE_SOURCE_DIR) / "LICENSE"));
  EXPECT_EQ(opened(opened_urls[1]), repository(std::filesystem::path(TALVANE_SOURCE_DIR) / "data" / "SOURCES.md"));
  EXPECT_TRUE(exports.empty()) << "nothing after the unknown kind";
  EXPECT_TRUE(app->actions().empty());

  using settings::ModuleId;
  const sidebar::modules::TabDef* home = nullptr;
  for (const sidebar::modules::TabDef& tab : sidebar::modules::tab_table())
    for (const sidebar::modules::ModuleDef& def : tab.modules)
      if (def.id == ModuleId::crop) home = &tab;
  ASSERT_TRUE(home);
  app->sidebar().tab =
      static_cast<sidebar::Tab>(home->tab) == sidebar::Tab::App ? sidebar::Tab::Favs : sidebar::Tab::App;
  app->sidebar().visible[ModuleId::crop] = false;
  push(ActionKind::RevealModule, static_cast<std::uint8_t>(ModuleId::crop));
  frame();
  EXPECT_EQ(app->sidebar().tab, static_cast<sidebar::Tab>(home->tab));
  EXPECT_TRUE(app->sidebar().visible[ModuleId::crop]);
  EXPECT_EQ(app->sidebar().reveal_module, ModuleId::crop);
}

TEST_F(AppFrames, FolderAndStockSteps) {
  for (const char* name : {"a.nef", "b.nef", "c.jpg"}) testing::write_text(dir / name, "x");
  app->open_frame(dir / "b.nef");
  push(ActionKind::NextInFolder);
  frame();
  EXPECT_EQ(app->loaded_picture().current_path, dir / "a.nef") << "after the last raw file comes the first";
  push(ActionKind::PreviousInFolder);
  frame();
  EXPECT_EQ(app->loaded_picture().current_path, dir / "b.nef");
  app->open_frame(dir / "c.jpg");
  push(ActionKind::NextInFolder);
  frame();
  EXPECT_EQ(app->loaded_picture().current_path, dir / "c.jpg") << "a picture the sheet does not list stays";

  const auto films = sidebar::controls::stock_list(false);
  app->look_state().look.params.film_stock = std::string(films.back().id);
  push(ActionKind::NextFilmStock);
  frame();
  EXPECT_EQ(app->look_state().look.params.film_stock, films.front().id);
}

TEST_F(AppFrames, TheLaunchSelectionIsRatedInTheFrameTheScanCompletes) {
  app->sheet_state().pending_sheet_action = ContactSheetState::PendingSheetAction{{0, 2, 7}, 3};
  show_and_scan({"a.nef", "b.nef", "c.nef"}, [&] {
    EXPECT_EQ(app->sheet_state().pending_sheet_action.has_value(), !app->sheet_state().sheet->scan_finished);
  });
  const auto& e = app->sheet_state().sheet->entries;
  EXPECT_EQ(e[0].rating, catalogue::Rating::Three);
  EXPECT_EQ(e[1].rating, catalogue::Rating::Unrated);
  EXPECT_EQ(e[2].rating, catalogue::Rating::Three);
  EXPECT_EQ(app->sheet_state().sheet_view.selection, (std::set<std::size_t>{0, 2}));
  app->sheet_state().writer->stop();  // what was queued is written
  for (std::size_t i : {0u, 2u}) {
    const auto stored = sheet::scan_file(*app->sheet_state().catalogue, e[i].path, i);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->rating, catalogue::Rating::Three) << i;
  }
}

// A still (the sheet lists raw files only) has an entry of its own: it starts from its
// stored look, or from the defaults when it has none, and keeps its edits in the catalogue.
TEST_F(AppFrames, AStillStartsFromItsOwnLookOrTheDefaults) {
  stdfs::create_directories(dir / "stills");
  for (const char* name : {"a.png", "b.jpg"}) testing::write_text(dir / "stills" / name, std::string("still ") + name);
  const auto open = [&](const char* name) {
    app->open_frame(dir / "stills" / name);
    finish_load(loads.size() - 1, 600, 400);
    frame();
    ASSERT_TRUE(frames_until([&] { return !app->look_state().look_exchange.pending_path(); }));
    frame();
  };
  open("a.png");
  const float start = exposure();
  edit_exposure();
  frame();
  ASSERT_TRUE(app->sheet_state().lone);
  EXPECT_TRUE(app->sheet_state().lone->entries.front().look) << "the edit is kept for the still";

  open("b.jpg");
  EXPECT_FLOAT_EQ(exposure(), start) << "a still without a stored look starts from the defaults";
  app->sheet_state().writer->stop();  // what was queued is written
  app->sheet_state().writer = std::make_unique<catalogue::CatalogueWriter>(app->sheet_state().catalogue);

  open("a.png");
  EXPECT_FLOAT_EQ(exposure(), start + 0.25f) << "reopened, the still has its own look again";
}

// A picture whose look is stored: a still (an entry of its own) and a raw (an entry of
// its folder's sheet), the catalogue's answer for it held back until the test gives it.
class OpeningLookFrames : public AppFrames {
 protected:
  struct Held {
    Sender<sheet::ScanResult> answer;
    stdfs::path path;
  };

  // `name` in a new folder, stored with Ektar 100 and +1.5 EV, then opened; the scan's
  // results come from the returned sender only.
  Held open_stored(const std::string& name) {
    const stdfs::path folder = dir / fmt::format("pics{}", ++folders);
    stdfs::create_directories(folder);
    const stdfs::path path = folder / name;
    testing::write_text(path, "picture " + name);
    const auto scanned = sheet::scan_file(*app->sheet_state().catalogue, path, 0);
    EXPECT_TRUE(scanned);
    catalogue::Frame record;
    record.rating = catalogue::Rating::Four;
    record.look = stored_look();
    EXPECT_TRUE(catalogue::store_frames(*app->sheet_state().catalogue, std::vector{std::pair{scanned->id, record}}));
    app->open_frame(path);
    auto [answer, held] = channel<sheet::ScanResult>();
    sheet::SheetScan& scan =
        app->sheet_state().lone ? app->sheet_state().lone->scan : app->sheet_state().sheet->scan;
    scan.cancel->store(true);
    scan.results = std::move(held);
    return {std::move(answer), path};
  }
  static presets::Look stored_look() {
    return {{settings::ModuleId::exposure, *json::parse(R"({"input_ev": 1.5})")},
            {settings::ModuleId::film_stock, "kodak_ektar_100"}};
  }
  // The catalogue's answer arrives, and frames run until the look is taken.
  void answer(Held& held) {
    auto result = sheet::scan_file(*app->sheet_state().catalogue, held.path, 0);
    ASSERT_TRUE(result);
    held.answer.send(std::move(*result));
    held.answer = Sender<sheet::ScanResult>();
    for (int i = 0; i < 20 && app->look_state().look_exchange.pending_path(); ++i) frame();
    ASSERT_FALSE(app->look_state().look_exchange.pending_path());
    answer_rounds(3);
  }
  // The record the catalogue holds once what was queued is written.
  catalogue::Frame stored_row(const stdfs::path& path) {
    app->sheet_state().writer->stop();
    app->sheet_state().writer = std::make_unique<catalogue::CatalogueWriter>(app->sheet_state().catalogue);
    auto row = sheet::scan_file(*app->sheet_state().catalogue, path, 0);
    EXPECT_TRUE(row);
    return {row->rating, row->look};
  }
  std::string film() { return app->look_state().look.params.film_stock; }
  // The film stock and the exposure a stored look gives.
  static std::pair<std::string, double> film_and_exposure(const std::optional<presets::Look>& look) {
    if (!look || !look->contains(settings::ModuleId::film_stock) || !look->contains(settings::ModuleId::exposure))
      return {};
    const json::Value* ev = look->at(settings::ModuleId::exposure).if_object()->find("input_ev");
    return {*look->at(settings::ModuleId::film_stock).if_string(), ev ? ev->if_number()->as_double() : 0.0};
  }
  int folders = 0;
};

// The look a picture opens with is where its history starts: nothing to undo, and an
// undo asked for leaves the look and its stored record as they are.
TEST_F(OpeningLookFrames, TheStoredLookIsWhereTheHistoryStarts) {
  for (const char* name : {"a.png", "a.dng"}) {
    SCOPED_TRACE(name);
    Held held = open_stored(name);
    finish_load(loads.size() - 1, 600, 400);
    frame();
    answer(held);
    EXPECT_EQ(film(), "kodak_ektar_100");
    EXPECT_FLOAT_EQ(exposure(), 1.5f);
    EXPECT_EQ(app->look_state().undo.undo_steps(), 0u);
    tap(kit::Key::Z, {.ctrl = true});
    answer_rounds(2);
    EXPECT_EQ(film(), "kodak_ektar_100");
    EXPECT_FLOAT_EQ(exposure(), 1.5f);
    const catalogue::Frame row = stored_row(held.path);
    EXPECT_EQ(row.rating, catalogue::Rating::Four);
    EXPECT_EQ(film_and_exposure(row.look), (std::pair<std::string, double>("kodak_ektar_100", 1.5)));
  }
}

// An edit made before the picture's stored look came (while it decodes, or once it is
// shown but before the catalogue answers) gives way to the stored look: the window shows
// the stored look, the record keeps it, and there is nothing to undo.
TEST_F(OpeningLookFrames, AnEarlyEditGivesWayToTheStoredLook) {
  struct Case {
    const char* name;
    bool decoded_first;
  };
  for (const Case c : {Case{"a.dng", false}, Case{"a.dng", true}, Case{"a.png", false}, Case{"a.png", true}}) {
    SCOPED_TRACE(fmt::format("{} {}", c.name, c.decoded_first ? "after the decode" : "during the decode"));
    Held held = open_stored(c.name);
    if (c.decoded_first) {
      finish_load(loads.size() - 1, 600, 400);
      frame();
    } else {
      frame();
    }
    app->look_state().look.params.film_stock = "kodak_portra_800";
    edit_exposure();
    frame();
    if (!c.decoded_first) {
      finish_load(loads.size() - 1, 600, 400);
      frame();
    }
    EXPECT_TRUE(app->look_state().look_exchange.pending_path()) << "the answer is held back";
    answer(held);
    EXPECT_EQ(film(), "kodak_ektar_100");
    EXPECT_FLOAT_EQ(exposure(), 1.5f);
    EXPECT_EQ(app->look_state().undo.undo_steps(), 0u);
    EXPECT_EQ(film_and_exposure(stored_row(held.path).look), (std::pair<std::string, double>("kodak_ektar_100", 1.5)));
  }
}

// A stored look with modules a later version wrote: the picture opens with the rest of
// the look, the viewport says what did not read, and the record keeps those modules.
TEST_F(AppFrames, AStoredLookThatDoesNotReadIsKeptAndSaid) {
  stdfs::create_directories(dir / "stills");
  const stdfs::path path = dir / "stills" / "a.png";
  testing::write_text(path, "still a.png");
  catalogue::Catalogue& store = *app->sheet_state().catalogue;
  const auto scanned = sheet::scan_file(store, path, 0);
  ASSERT_TRUE(scanned);
  const json::Value future = *json::parse(R"({"grain_statistics":"FutureModel","grain_amount":0.5})");
  catalogue::Frame record;
  record.rating = catalogue::Rating::Two;
  record.look = presets::Look{{settings::ModuleId::grain, future},
                              {settings::ModuleId::film_density, *json::parse(R"({"future_field":2})")}};
  record.look->unknown.insert_or_assign("future_module", *json::parse(R"({"x":1})"));
  ASSERT_TRUE(catalogue::store_frames(store, std::vector{std::pair{scanned->id, record}}));

  app->open_frame(path);
  finish_load(loads.size() - 1, 600, 400);
  frame();
  ASSERT_TRUE(frames_until([&] { return !app->look_state().look_exchange.pending_path(); }));
  answer_rounds(3);
  const std::vector<std::string> notices = app->viewport_notices();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0],
            "Part of this picture's stored look could not be read: Grain. It is kept as stored; editing that module "
            "replaces it.");

  // An edit elsewhere is saved with the unread module beside it.
  edit_exposure();
  answer_rounds(3);
  app->sheet_state().writer->stop();
  app->sheet_state().writer = std::make_unique<catalogue::CatalogueWriter>(app->sheet_state().catalogue);
  const auto after = sheet::scan_file(store, path, 0);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->rating, catalogue::Rating::Two);
  ASSERT_TRUE(after->look);
  ASSERT_TRUE(after->look->contains(settings::ModuleId::grain));
  EXPECT_EQ(after->look->at(settings::ModuleId::grain), future);
  EXPECT_TRUE(after->look->contains(settings::ModuleId::exposure));
  // And so is what reads but holds more than this program knows, and a module it does
  // not know at all; neither is said in the viewport.
  EXPECT_EQ(after->look->at(settings::ModuleId::film_density), record.look->at(settings::ModuleId::film_density));
  EXPECT_EQ(after->look->unknown, record.look->unknown);
}

// A look naming a stock no profile answers to renders without the film: the viewport
// says why, until a stock that loads is chosen.
TEST_F(AppFrames, AStockWithoutAProfileIsSaidInTheViewport) {
  open_and_settle();
  EXPECT_TRUE(app->viewport_notices().empty());
  struct Case {
    std::string film, paper;
    std::vector<std::string> notices;
  };
  const std::vector<Case> cases{
      {"kodak_gold_300", "",
       {"film_stock is set to kodak_gold_300, which no profile answers to. Choose a stock to render the picture."}},
      {"", "no_such_paper",
       {"paper_stock is set to no_such_paper, which no profile answers to. Choose a stock to render the picture."}},
      {std::string(500, 'k'), "",
       {"film_stock is set to " + std::string(120, 'k') +
        "\u2026, which no profile answers to. Choose a stock to render the picture."}},
      {"", "", {}},
  };
  const std::string film = app->look_state().look.params.film_stock;
  const std::string paper = app->look_state().look.params.paper_stock;
  for (const Case& c : cases) {
    app->look_state().look.params.film_stock = c.film.empty() ? film : c.film;
    app->look_state().look.params.paper_stock = c.paper.empty() ? paper : c.paper;
    answer_rounds(3);
    EXPECT_EQ(app->viewport_notices(), c.notices) << c.film << c.paper;
  }
}

TEST_F(AppFrames, ALaunchSelectionWithoutAnActionOnlySelects) {
  app->sheet_state().pending_sheet_action = ContactSheetState::PendingSheetAction{{1, 2}, main::kSheetSelectOnly};
  show_and_scan({"a.nef", "b.nef", "c.nef"});
  EXPECT_EQ(app->sheet_state().sheet_view.selection, (std::set<std::size_t>{1, 2}));
  for (const auto& e : app->sheet_state().sheet->entries) EXPECT_EQ(e.rating, catalogue::Rating::Unrated);
  EXPECT_FALSE(app->sheet_state().pending_sheet_action);
}

TEST_F(AppFrames, SheetLookActions) {
  show_and_scan({"a.nef", "b.nef", "c.nef"});
  namespace act = sidebar::contact_sheet::action;
  auto& e = app->sheet_state().sheet->entries;
  const presets::Look look{{settings::ModuleId::exposure, json::Object::from_members({{"v", 2}})}};
  e[1].look = look;
  app->apply_sheet_action(act::CopyLook{1});
  EXPECT_EQ(app->sheet_state().look_clipboard, look);
  app->apply_sheet_action(act::PasteLook{{0, 2, 9}});
  EXPECT_EQ(e[0].look, look);
  EXPECT_EQ(e[2].look, look);
  app->apply_sheet_action(act::ClearLook{{0, 1}});
  EXPECT_FALSE(e[0].look);
  EXPECT_FALSE(e[1].look);
  EXPECT_EQ(e[2].look, look);
  app->apply_sheet_action(act::CopyLook{0});
  EXPECT_FALSE(app->sheet_state().look_clipboard) << "an unedited entry empties the clipboard";

  app->apply_sheet_action(act::Export{{2, 0, 12}});
  ASSERT_TRUE(app->jobs().export_queue);
  EXPECT_EQ(app->jobs().export_queue->paths, (std::vector<stdfs::path>{e[0].path, e[2].path}));
  app->apply_sheet_action(act::Export{{1}});
  EXPECT_EQ(app->jobs().export_queue->total, 2u) << "a queue already waiting blocks another";
}

// The sheet's keys act on the selection's first entry (or the open picture's), and only
// while no tool holds the keys.
TEST_F(AppFrames, SheetKeysCopyPasteAndOpen) {
  show_and_scan({"a.nef", "b.nef", "c.nef"});
  auto& e = app->sheet_state().sheet->entries;
  const presets::Look look{{settings::ModuleId::exposure, json::Object::from_members({{"v", 2}})}};
  e[2].look = look;
  const kit::Modifiers command{.ctrl = true};

  app->sheet_state().sheet_view.selection = {2, 0};
  app->pickers().wb_eyedropper = true;
  tap(kit::Key::C, command);
  EXPECT_FALSE(app->sheet_state().look_clipboard) << "the armed eyedropper keeps the keys";
  app->pickers().wb_eyedropper = false;
  tap(kit::Key::C);
  EXPECT_FALSE(app->sheet_state().look_clipboard) << "C alone copies nothing";
  app->sheet_state().sheet_view.selection = {2};
  tap(kit::Key::C, command);
  EXPECT_EQ(app->sheet_state().look_clipboard, look);

  app->sheet_state().sheet_view.selection = {0, 1};
  tap(kit::Key::V, command);
  EXPECT_EQ(e[0].look, look);
  EXPECT_EQ(e[1].look, look);

  app->sheet_state().sheet_view.selection.clear();
  const std::size_t loads_before = loads.size();
  tap(kit::Key::Enter);
  EXPECT_EQ(loads.size(), loads_before) << "no selection and no open picture: no target";
  app->sheet_state().sheet_view.selection = {2, 1};
  tap(kit::Key::Enter);
  ASSERT_EQ(loads.size(), loads_before + 1);
  ASSERT_TRUE(app->loaded_picture().current_path);
  EXPECT_TRUE(sheet::same_path(*app->loaded_picture().current_path, e[1].path)) << "the selection's first entry opens";

  // From now on the open picture is the target, whatever is selected.
  e[0].look.reset();
  app->sheet_state().look_clipboard.reset();
  app->sheet_state().sheet_view.selection = {0};
  tap(kit::Key::C, command);
  EXPECT_EQ(app->sheet_state().look_clipboard, look) << "the open picture's (b) look, not the unedited a's";
}

// Escape with a selection clears it and the current entry (the open picture's): Enter
// then opens nothing and copy copies nothing, until another picture opens.
TEST_F(AppFrames, EscapeLeavesTheSheetKeysNoTarget) {
  show_and_scan({"a.nef", "b.nef", "c.nef"});
  const presets::Look look{{settings::ModuleId::exposure, json::Object::from_members({{"v", 2}})}};
  app->sheet_state().sheet->entries[0].look = look;
  app->open_frame(dir / "pics" / "a.nef");
  finish_load(loads.size() - 1, 60, 40);
  frame();
  app->sheet_state().sheet_view.selection = {2};
  tap(kit::Key::Escape);
  EXPECT_TRUE(app->sheet_state().sheet_view.selection.empty());
  const std::size_t loads_before = loads.size();
  tap(kit::Key::Enter);
  EXPECT_EQ(loads.size(), loads_before) << "no current entry and no selection: nothing opens";
  tap(kit::Key::C, {.ctrl = true});
  EXPECT_FALSE(app->sheet_state().look_clipboard) << "nor is a look copied";

  app->sheet_state().sheet_view.selection = {1};
  tap(kit::Key::Enter);
  ASSERT_EQ(loads.size(), loads_before + 1);
  finish_load(loads.size() - 1, 60, 40);
  frame();
  app->sheet_state().sheet_view.selection.clear();
  tap(kit::Key::Enter);
  EXPECT_EQ(loads.size(), loads_before + 2) << "the picture opened since is the current entry";
}

// While a widget has the keyboard's focus (Tab to a control), its keys are its own: Enter
// clicks it and opens nothing through the sheet, and the window's letter keys do nothing.
TEST_F(AppFrames, AFocusedWidgetKeepsTheWindowsKeys) {
  show_and_scan({"a.nef", "b.nef"});
  app->open_frame(dir / "pics" / "a.nef");
  finish_load(loads.size() - 1, 60, 40);
  frame();
  tap(kit::Key::Tab);
  ASSERT_TRUE(kit::focused(h.ctx()));
  const std::size_t loads_before = loads.size();
  struct Case {
    kit::Key key;
    const char* what;
  };
  for (const Case c : {Case{kit::Key::Enter, "the sheet's Enter"}, Case{kit::Key::W, "the eyedropper's W"}}) {
    SCOPED_TRACE(c.what);
    if (!kit::focused(h.ctx())) tap(kit::Key::Tab);
    tap(c.key);
    EXPECT_EQ(loads.size(), loads_before);
    EXPECT_FALSE(app->pickers().wb_eyedropper);
  }
  // Escape drops the focus, and is the widget's: the window's keys act again after it.
  app->sheet_state().sheet_view.selection = {1};
  if (!kit::focused(h.ctx())) tap(kit::Key::Tab);
  tap(kit::Key::Escape);
  EXPECT_FALSE(kit::focused(h.ctx()));
  EXPECT_EQ(app->sheet_state().sheet_view.selection, (std::set<std::size_t>{1})) << "the Escape was the widget's";
  tap(kit::Key::W);
  EXPECT_TRUE(app->pickers().wb_eyedropper);
}

TEST_F(AppFrames, TrashRelistsTheFolderAndReportsWhatStayed) {
  show_and_scan({"a.nef", "b.nef", "c.nef", "d.nef"});
  app->open_frame(dir / "pics" / "b.nef");
  refused_by_trash = "c.nef";
  app->apply_sheet_action(sidebar::contact_sheet::action::Trash{{1, 2, 3, 40}});
  EXPECT_EQ(trashed.size(), 3u) << "the index past the end is skipped";
  ASSERT_TRUE(app->sheet_state().sheet);
  std::vector<stdfs::path> listed;
  for (const auto& entry : app->sheet_state().sheet->entries) listed.push_back(entry.path.filename());
  EXPECT_EQ(listed, (std::vector<stdfs::path>{"a.nef", "c.nef"})) << "listed anew";
  EXPECT_FALSE(app->loaded_picture().current_path) << "the trashed open picture has no file any more";

  app->open_frame(dir / "pics" / "c.nef");
  app->apply_sheet_action(sidebar::contact_sheet::action::Trash{{1}});
  EXPECT_EQ(app->loaded_picture().current_path, dir / "pics" / "c.nef") << "a picture the trash refused stays open";
  EXPECT_TRUE(stdfs::exists(dir / "pics" / "c.nef"));
}

TEST_F(AppFrames, ATrashThatMovedNothingLeavesTheSheetAsItIs) {
  show_and_scan({"a.nef", "b.nef"});
  app->sheet_state().sheet_view.selection = {0, 1};
  refused_by_trash = "b.nef";
  app->apply_sheet_action(sidebar::contact_sheet::action::Trash{{1}});
  EXPECT_EQ(trashed.size(), 1u);
  ASSERT_TRUE(app->sheet_state().sheet);
  EXPECT_TRUE(app->sheet_state().sheet->scan_finished) << "not listed anew";
  EXPECT_TRUE(app->sheet_state().sheet->entries[1].scanned);
  EXPECT_EQ(app->sheet_state().sheet_view.selection, (std::set<std::size_t>{0, 1}));
}

// A sheet export asked for while a picture loads is queued, and starts once the load
// has ended.
TEST_F(AppFrames, ASheetExportWaitsForNoLoad) {
  show_and_scan({"a.nef", "b.nef"});
  app->open_frame(dir / "pics" / "a.nef");
  ASSERT_TRUE(app->loaded_picture().load_in_flight());
  app->apply_sheet_action(sidebar::contact_sheet::action::Export{{0, 1}});
  ASSERT_TRUE(app->jobs().export_queue) << "kept while a picture loads";
  EXPECT_EQ(app->jobs().export_queue->total, 2u);
  frame();
  frame();
  EXPECT_TRUE(exports.empty()) << "nothing starts while the picture loads";
  finish_load(loads.size() - 1, 60, 40);
  frame();
  ASSERT_FALSE(app->loaded_picture().load_in_flight());
  ASSERT_EQ(exports.size(), 1u);
  EXPECT_EQ(exports[0].source, dir / "pics" / "a.nef");
}

// A sheet entry opened carries its look: the catalogue is not asked for it again once
// the picture has loaded.
TEST_F(AppFrames, AnOpenedEntryBringsItsLookOnce) {
  show_and_scan({"a.nef", "b.nef"});
  app->apply_sheet_action(sidebar::contact_sheet::action::Open{1});
  EXPECT_TRUE(app->look_state().pending_look);
  EXPECT_FALSE(app->look_state().look_exchange.pending_path()) << "the catalogue's look is not taken again";
}

// Open, Trash and Export skip the entries the scan has not reached, as they skip indices
// past the end.
TEST_F(AppFrames, SheetActionsSkipUnscannedEntries) {
  namespace act = sidebar::contact_sheet::action;
  show_and_scan({"a.nef", "b.nef", "c.nef"});
  auto& e = app->sheet_state().sheet->entries;
  e[1].scanned = false;
  const stdfs::path b = e[1].path;

  app->apply_sheet_action(act::Open{1});
  EXPECT_FALSE(app->loaded_picture().current_path) << "an unscanned entry opens nothing";
  EXPECT_TRUE(loads.empty());

  app->apply_sheet_action(act::Export{{1}});
  EXPECT_FALSE(app->jobs().export_queue) << "nothing to export";
  app->apply_sheet_action(act::Export{{1, 2}});
  ASSERT_TRUE(app->jobs().export_queue);
  EXPECT_EQ(app->jobs().export_queue->paths, (std::vector<stdfs::path>{e[2].path}));
  app->jobs().export_queue.reset();

  app->apply_sheet_action(act::Trash{{1}});
  EXPECT_TRUE(trashed.empty()) << "nothing to trash";
  app->apply_sheet_action(act::Trash{{0, 1}});
  EXPECT_EQ(trashed, (std::vector<stdfs::path>{dir / "pics" / "a.nef"}));
  EXPECT_TRUE(stdfs::exists(b));
}

// The launch's sheet actions that act on the drawn sheet: the menu opens on the first cell
// the panel drew (listed or not), the lens list is only marked for counting, a trash
// empties the selection whatever the trash did, and an open takes the first entry listed.
// The selection holds the listed entries the sheet has.
TEST_F(AppFrames, LaunchSheetActionsOnTheDrawnSheet) {
  struct Case {
    main::SheetAction action;
    std::vector<std::size_t> listed;
    std::set<std::size_t> selection;
  };
  for (const Case& c : {Case{main::kSheetMenu, {2, 3}, {2, 3}}, Case{main::kSheetMenu, {9}, {}},
                        Case{main::kSheetLens, {1}, {1}}, Case{main::kSheetTrash, {3}, {}},
                        Case{main::kSheetOpen, {2, 7, 0}, {0, 2}}}) {
    SCOPED_TRACE(static_cast<int>(c.action));
    const stdfs::path folder = dir / "pics";
    stdfs::remove_all(folder);
    app->sheet_state().sheet_view = {};
    app->sheet_state().sheet_view.expanded = true;  // the sheet is drawn over the window
    refused_by_trash = "d.nef";
    app->sheet_state().pending_sheet_action = ContactSheetState::PendingSheetAction{c.listed, c.action};
    bool stale_seen = false;
    show_and_scan({"a.nef", "b.nef", "c.nef", "d.nef"}, [&] { stale_seen |= app->sheet_state().lens_list_stale; });
    EXPECT_FALSE(app->sheet_state().pending_sheet_action);
    EXPECT_FALSE(app->sheet_state().sheet_view.lens_menu) << "no launch action opens the lens menu";
    if (c.action == main::kSheetMenu) {
      ASSERT_TRUE(app->sheet_state().sheet_view.menu);
      ASSERT_FALSE(app->sheet_state().drawn_entries.empty());
      EXPECT_EQ(app->sheet_state().sheet_view.menu->first, 0u) << "the first drawn entry, not the first listed";
    }
    if (c.action == main::kSheetLens) {
      EXPECT_TRUE(stale_seen);
      frame();
      EXPECT_FALSE(app->sheet_state().lens_list_stale) << "the drawn sheet counted its lenses";
    }
    if (c.action == main::kSheetTrash) {
      EXPECT_TRUE(stdfs::exists(folder / "d.nef"));
    }
    if (c.action == main::kSheetOpen) {
      EXPECT_EQ(app->loaded_picture().current_path, folder / "c.nef") << "the first listed, not the lowest";
    }
    EXPECT_EQ(app->sheet_state().sheet_view.selection, c.selection);
  }
}

// `--progress` stages an export batch over the selection for a screenshot: n pictures
// (at least 2) with round((n - 1) p) of them done; without a selection only the toast.
TEST_F(AppFrames, StagedProgressStagesTheBatch) {
  show_and_scan({"a.nef", "b.nef", "c.nef"});
  app->jobs().staged_progress = 0.5f;
  struct Case {
    std::set<std::size_t> selection;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> total_done;
  };
  for (const Case& c : {Case{{0, 1, 2}, {{3, 1}}}, Case{{1}, {{2, 1}}}, Case{{}, std::nullopt}}) {
    app->jobs().export_queue.reset();
    app->sheet_state().sheet_view.selection = c.selection;
    frame();
    frame();  // a staged batch outlives the batch step of the next frame
    ASSERT_EQ(app->jobs().export_queue.has_value(), c.total_done.has_value()) << c.selection.size();
    if (c.total_done) {
      EXPECT_EQ(app->jobs().export_queue->total, c.total_done->first);
      EXPECT_EQ(app->jobs().export_queue->done, c.total_done->second);
      EXPECT_TRUE(app->jobs().export_queue->paths.empty()) << "nothing is exported";
      EXPECT_EQ(app->jobs().progress_bar, 0.5f);
    }
  }
  EXPECT_TRUE(exports.empty());
}

// The side columns' grip is the live `row_gap` wide.
TEST(ColumnPanels, TheGripFollowsTheRowGap) {
  EXPECT_EQ(column_panel_options(std::nullopt, 100.0f).grip, 8.0f) << "the design row_gap";
  sidebar::theme::Tokens t = sidebar::theme::Tokens::DESIGN;
  t.metric.row_gap = 12.0f;
  sidebar::theme::TOKENS.replace(t);
  const float grip = column_panel_options(std::nullopt, 100.0f).grip.value_or(0.0f);
  sidebar::theme::TOKENS.replace(sidebar::theme::Tokens::DESIGN);
  EXPECT_EQ(grip, 12.0f);
}

TEST_F(AppFrames, AStripDragEditsTheBandAndRendersAgain) {
  open_and_settle();
  auto* selective = fs::find_settings<fs::stages::SelectiveSettings>(app->look_state().look.settings);
  selective->enabled = true;
  selective->bands.emplace_back();
  sidebar::panel::show_module(app->sidebar(), settings::ModuleId::selective);
  std::vector<kit::DrawVertex> painted;
  for (int i = 0; i < 4; ++i) {
    const kit::FrameOutput out = frame();
    painted.clear();
    for (const kit::DrawList& l : out.lists) painted.insert(painted.end(), l.vertices.begin(), l.vertices.end());
    for (auto& r : requests(0)) answer(0, *r);
    for (auto& r : requests(1)) answer(1, *r);
  }
  // The hue strip's ground: its first and last columns show hue 0 at no weight.
  const auto lch = sidebar::complex::strip_ground_lch(fs::Axis::Hue, 0.0f, 0.0f, 0.0f);
  const kit::Rect ground = testing::bounds_of(painted, sidebar::complex::lch_colour(lch[0], lch[1], lch[2]));
  ASSERT_TRUE(ground.is_positive()) << "the Selective card shows its band's hue strip";
  frame();
  requests(0);
  requests(1);

  // The plateau's middle (140°) dragged 30 points right, in whole points.
  const float x = std::floor(ground.min.x + 4.0f + 140.0f / 360.0f * (ground.width() - 8.0f));
  const float y = std::floor(ground.center().y);
  drag({x, y}, {x + 30.0f, y});
  const auto& hue = selective->bands[0].qualifier.hue->handles;
  EXPECT_NEAR(hue[1], 108.0f + 30.0f / (ground.width() - 8.0f) * 360.0f, 0.05f);
  EXPECT_NEAR(hue[2] - hue[1], 64.0f, 1e-3f);
  std::size_t rendered = requests(0).size() + requests(1).size();
  EXPECT_GT(rendered, 0u) << "the edit is rendered";
}

}  // namespace
}  // namespace talvane::app
