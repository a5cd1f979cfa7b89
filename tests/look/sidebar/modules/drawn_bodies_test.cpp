// What every module body draws in a Draw pass, recorded without a window: its captions,
// notes (each with the row it stands under), Advanced pill, button and commit rows,
// figures and faint sections (their opacity, and whether they take input), in the
// sidebar's cards, favourite cards, Basic sections and demo cards.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "film_simulation/stages/density_stage.hpp"
#include "film_simulation/stages/enlarger_stage.hpp"
#include "film_simulation/stages/grain_stage.hpp"
#include "film_simulation/stages/hdr_stage.hpp"
#include "film_simulation/stages/optical_stage.hpp"
#include "film_simulation/stages/scanner_stage.hpp"
#include "film_simulation/stages/sharpen_stage.hpp"
#include "sidebar/ctl.hpp"
#include "sidebar/modules/module.hpp"
#include "sidebar/state.hpp"
#include "support/module_checks.hpp"
#include "support/module_fixture.hpp"
#include "support/recording_area.hpp"

namespace talvane::sidebar::modules {
namespace {

using controls::ControlId;
using controls::Ctl;
using controls::CtlApp;
using testing::DrawnItem;
using testing::ModuleFixture;
using testing::RecordingArea;
namespace st = film_simulation::stages;

// value() throws when the key names no control, so a misspelt key stops the test here instead of
// quietly hiding or starring nothing.
ControlId key(const char* k) { return controls::control_from_key(k).value(); }

// How a body is run: a module card (Advanced rows open or closed), a favourite card or a
// Basic section (a visible list), with the title bar's controls hidden.
struct Pass {
  // Goes to the pass as advanced_shown. Tests of a row that sits under the Advanced pill have to
  // set it, also when the row is named in visible.
  bool advanced = false;
  // nullopt runs the whole body. A list restricts it to those controls, which also takes away the
  // notes, the captions, the pill and the commit row, as the cases below show.
  std::optional<std::vector<ControlId>> visible;
  std::vector<ControlId> hidden;
  // The window's texts that a body shows as notes or takes as a reason to dim a section. The pass
  // only gets a pointer to it, so the Pass has to outlive the draw.
  CtlApp app;
  // The label of the row to drag, not its control key. Without a value nothing is dragged and the
  // run only draws.
  std::optional<std::string> drag;
  // The width of the recording area. The saturation plot has to fit in it, which is why one test
  // narrows it down to 60.
  float width = 300.0f;
};

// The items in the order they were drawn, kept after the recording area is gone, and what
// module_body returned, which is true when the run made an edit.
struct Drawn {
  std::vector<DrawnItem> items;
  bool changed = false;
};

// Runs one body once against a new recording area and a new SidebarState, so no stars or curation
// carry over between calls. The fixture is the caller's and is not reset: a drag leaves its edit
// in it, which is how a test can compare the value before and after. The pass borrows the state
// and the Pass, and both live until the function returns.
Drawn draw(ModuleFixture& fx, ModuleId id, const Pass& p) {
  RecordingArea area(p.width);
  area.drag = p.drag;
  SidebarState state;
  controls::DrawPass pass{.sidebar = &state, .hidden = p.hidden, .app = &p.app, .advanced_shown = p.advanced};
  // Assigned only when the Pass has a list, so that no restriction and an empty list remain two
  // different things for the body.
  if (p.visible) pass.visible = std::span<const ControlId>(*p.visible);
  Ctl ctl = Ctl::draw(area, std::move(pass));
  const bool changed = module_body(id, fx.ctx, ctl);
  return {area.items(), changed};
}

// The trace's marks: every caption, note (with the row above it), pill, button or commit
// row, figure and band list, and each run of faint rows as one mark; rows drawn at full
// strength are left out.
std::vector<std::string> marks(const std::vector<DrawnItem>& items) {
  std::vector<std::string> out;
  // The name a note gets when it comes before the first row, as the notes of About do. Faint and
  // full rows both replace it, since a note can stand under either.
  std::string last_row = "(top)";
  // The strength text of the run of faint rows that is still open, or empty when there is none. A
  // faint row's strength is never empty, so an empty key cannot match and the row opens a new
  // mark.
  std::string faint_key;
  for (const DrawnItem& i : items) {
    // The margin keeps a row whose opacity was multiplied out to just under 1 from counting as
    // faint. Whether an item is inert is written only for faint ones. Two decimals are enough to
    // tell the nesting: 0.42 prints as 0.42, and a section inside a section, 0.42 of 0.42 or
    // 0.1764, prints as 0.18.
    const bool faint = i.opacity < 0.999f;
    const std::string strength = faint ? fmt::format(" ({:.2f}, {})", i.opacity, i.inert ? "inert" : "live") : "";
    switch (i.kind) {
      case DrawnItem::Kind::Row:
        last_row = i.text;
        // A full row leaves no mark of its own but still ends the run, so faint rows on either
        // side of it are not joined into one mark as if they were neighbours.
        if (!faint) {
          faint_key.clear();
          break;
        }
        // Rows join only at the same opacity and the same inert or live state. In the half-size
        // decode case the rows go from 0.42 to 0.18 and back, which gives separate marks and shows
        // where the inner section begins and ends.
        if (faint_key == strength && !out.empty()) {
          out.back() += ", " + i.text;
        } else {
          out.push_back("faint" + strength + ": " + i.text);
          faint_key = strength;
        }
        // Skips the clearing below the switch, which would close the run just opened or extended
        // and give each faint row a mark of its own.
        continue;
      case DrawnItem::Kind::Caption: out.push_back("caption" + strength + ": " + i.text); break;
      // last_row is the latest row drawn, not a control the note names itself, so a note that
      // moves to another place in the body changes its mark even when its words stay the same.
      case DrawnItem::Kind::Note: out.push_back("note under " + last_row + strength + ": " + i.text); break;
      // Pills, buttons and commit rows are written without a strength. A dimmed pill says so in
      // its own text, as in "closed, dimmed".
      case DrawnItem::Kind::Pill: out.push_back("pill: " + i.text); break;
      case DrawnItem::Kind::Buttons: out.push_back("buttons: " + i.text); break;
      case DrawnItem::Kind::Commit: out.push_back("commit: " + i.text); break;
      case DrawnItem::Kind::Figure: out.push_back("figure" + strength + ": " + i.text); break;
      case DrawnItem::Kind::Bands: out.push_back("bands" + strength + ": " + i.text); break;
    }
    // Anything other than a row ends the run. LUT Export shows why: Gamut and Gamma under From and
    // again under To have the same strength, and the To caption between them keeps them as two
    // marks.
    faint_key.clear();
  }
  return out;
}

using SetUp = std::function<void(ModuleFixture&, Pass&)>;
// Changes nothing: the default Pass is a whole card with its Advanced rows closed.
const SetUp essential = [](ModuleFixture&, Pass&) {};
const SetUp full = [](ModuleFixture&, Pass& p) { p.advanced = true; };

// One run and the marks it has to give. set_up may change the fixture's settings and the Pass, and
// it runs before the body is drawn; name only labels a failure.
struct Case {
  const char* name;
  ModuleId module;
  SetUp set_up;
  std::vector<std::string> want;
};

// Each case gets its own fixture and Pass, so a setting changed by one cannot reach the next. The
// lists are compared whole and in order: a mark too many, a missing one or two that changed places
// fail the case.
void expect_marks(const Case& c) {
  ModuleFixture fx;
  Pass p;
  c.set_up(fx, p);
  EXPECT_EQ(marks(draw(fx, c.module, p).items), c.want) << c.name;
}

// Every module over the defaults, in its own card with the Advanced rows closed and open.
// Faint sections read "live" where they take edits and "inert" where they do not: Denoise,
// Sharpen, Crop's custom ratio, the scatter amount and the Export quality's reason are
// inert; the bands' section is inert but the band lists in it take edits.
TEST(DrawnBodies, EveryModuleCard) {
  // An empty list does not mean an empty card: it says that the rows drew at full strength and
  // that there was no caption, note or other mark. Modules whose two lists are equal, such as
  // crop, denoise and export, have nothing that the Advanced setting changes in their marks.
  // Opening the rows may only add to what stood there, as in film_density, or also change the
  // pill, as in scanner, where it reads "open, dimmed" but "closed" without it.
  const Case cases[] = {
      {"input", ModuleId::input, essential,
       {
           "note under Highlight Recovery: Inpaint rebuilds a blown channel from the two that survived. Blend only takes the colour cast out, without restoring the level.",
           "note under Demosaic quality: Draft decodes X-Trans 30x faster. Exports always use Full; Bayer files decode the same either way.",
           "pill: closed",
       }},
      {"input, Full", ModuleId::input, full,
       {
           "note under Highlight Recovery: Inpaint rebuilds a blown channel from the two that survived. Blend only takes the colour cast out, without restoring the level.",
           "note under Demosaic quality: Draft decodes X-Trans 30x faster. Exports always use Full; Bayer files decode the same either way.",
           "pill: open",
           "caption (0.42, live): Demosaic detail — rarely touched",
           "faint (0.42, live): DCB Iterations, DCB Color Enhance",
           "caption: Chromatic aberration",
           "caption: Interpret as",
       }},
      {"crop", ModuleId::crop, essential,
       {
           "faint (0.42, inert): Width, Height",
           "commit: Apply [check] [x] [arrow-counter-clockwise]",
       }},
      {"crop, Full", ModuleId::crop, full,
       {
           "faint (0.42, inert): Width, Height",
           "commit: Apply [check] [x] [arrow-counter-clockwise]",
       }},
      {"denoise", ModuleId::denoise, essential,
       {
           "faint (0.42, inert): Strength, Radius, Threshold",
       }},
      {"denoise, Full", ModuleId::denoise, full,
       {
           "faint (0.42, inert): Strength, Radius, Threshold",
       }},
      {"capture_sharpen", ModuleId::capture_sharpen, essential,
       {
           "faint (0.42, live): Radius, Iterations, Contrast",
       }},
      {"capture_sharpen, Full", ModuleId::capture_sharpen, full,
       {
           "faint (0.42, live): Radius, Iterations, Contrast",
       }},
      {"export", ModuleId::export_, essential,
       {
           "faint (0.42, inert): Quality (PNG is lossless — quality applies to JPEG)",
       }},
      {"export, Full", ModuleId::export_, full,
       {
           "faint (0.42, inert): Quality (PNG is lossless — quality applies to JPEG)",
       }},
      {"lut_export", ModuleId::lut_export, essential,
       {
           "caption: From",
           "caption: To",
       }},
      {"lut_export, Full", ModuleId::lut_export, full,
       {
           "caption: From",
           "caption: To",
       }},
      {"exposure", ModuleId::exposure, essential,
       {}},
      {"exposure, Full", ModuleId::exposure, full,
       {}},
      {"white_balance", ModuleId::white_balance, essential,
       {
           "pill: closed",
       }},
      {"white_balance, Full", ModuleId::white_balance, full,
       {
           "pill: open",
           "caption: Channel multipliers",
       }},
      {"hdr", ModuleId::hdr, essential,
       {
           "faint (0.42, live): Mix, Shadow lift, Highlight recovery, Blend width",
           "pill: closed, dimmed",
       }},
      {"hdr, Full", ModuleId::hdr, full,
       {
           "faint (0.42, live): Mix, Shadow lift, Highlight recovery, Blend width",
           "pill: open, dimmed",
           "faint (0.42, live): Scales, Saturation, Local contrast",
       }},
      {"film_stock", ModuleId::film_stock, essential,
       {}},
      {"film_stock, Full", ModuleId::film_stock, full,
       {}},
      {"spectral", ModuleId::spectral, essential,
       {
           "note under Scene light: Expose the film with the shot's own light — the White Balance temperature — instead of balanced light. The negative carries the cast; the enlarger's filtration (or the negative conversion) balances it, as a lab would.",
           "pill: closed",
       }},
      {"spectral, Full", ModuleId::spectral, full,
       {
           "note under Scene light: Expose the film with the shot's own light — the White Balance temperature — instead of balanced light. The negative carries the cast; the enlarger's filtration (or the negative conversion) balances it, as a lab would.",
           "pill: open",
           "note under Gamut compress input: Chromaticities outside the visible spectrum have no spectrum to upsample. Compressing them costs nothing per pixel — it is baked into the film's table.",
           "note under Log-exposure surface: The stock's fitted correction to the upsampling. It moves nothing at the film's reference white, hundredths of a stop on skin, and up to two stops on a fully saturated colour.",
       }},
      {"optical", ModuleId::optical, essential,
       {
           "caption: Belongs to Halation",
           "faint (0.42, inert): Scatter",
           "caption: Independent of both switches",
           "faint (0.42, live): Filter",
           "pill: closed",
       }},
      {"optical, Full", ModuleId::optical, full,
       {
           "caption: Belongs to Halation",
           "faint (0.42, inert): Scatter",
           "caption: Independent of both switches",
           "faint (0.42, live): Filter",
           "pill: open",
           "caption: Highlight boost detail",
           "caption (0.42, live): In-layer scatter",
           "faint (0.42, live): Size, Core R/G/B µm, Tail R/G/B µm, Tail weight R/G/B",
           "caption (0.42, live): Back-reflection",
           "faint (0.42, live): Size, Bounces, Bounce decay, Renormalize",
           "caption (0.42, live): Diffusion filter",
           "faint (0.42, live): Size, Halo warmth",
           "caption (0.42, live): Core / halo / bloom",
           "faint (0.42, live): Core, Size, Halo, Size, Bloom, Size",
       }},
      {"film_density", ModuleId::film_density, essential,
       {
           "pill: closed",
       }},
      {"film_density, Full", ModuleId::film_density, full,
       {
           "pill: open",
           "caption: DIR inhibition",
           "caption: DIR ratio 0 – 2.00",
           "caption: DIR saturation 0.10 – 4.00",
           "figure: channel curves",
           "caption: DIR diffusion",
           "caption: Sub-layer gamma",
           "caption: Channel gamma 0.25 – 2.00",
       }},
      {"grain", ModuleId::grain, essential,
       {
           "faint (0.42, live): Amount, Mix",
           "pill: closed, dimmed",
       }},
      {"grain, Full", ModuleId::grain, full,
       {
           "faint (0.42, live): Amount, Mix",
           "pill: open, dimmed",
           "faint (0.42, live): Blur, Sharpen, Radius, Particle, Luma, Sharpen, Statistics",
       }},
      {"enlarger", ModuleId::enlarger, essential,
       {
           "caption: Dichroic filters · Kodak CC",
           "faint (0.42, live): Filter",
           "pill: closed",
       }},
      {"enlarger, Full", ModuleId::enlarger, full,
       {
           "caption: Dichroic filters · Kodak CC",
           "faint (0.42, live): Filter",
           "pill: open",
           "caption (0.42, live): Diffusion filter",
           "faint (0.42, live): Size, Halo warmth",
           "caption (0.42, live): Core / halo / bloom",
           "faint (0.42, live): Core, Size, Halo, Size, Bloom, Size",
           "caption: Preflash",
           "buttons: Save to calibration DB",
       }},
      {"selective", ModuleId::selective, essential,
       {
           "bands (0.42, inert): selective bands, editable",
       }},
      {"selective, Full", ModuleId::selective, full,
       {
           "bands (0.42, inert): selective bands, editable",
       }},
      {"colorize", ModuleId::colorize, essential,
       {
           "bands (0.42, inert): colorize bands, editable",
       }},
      {"colorize, Full", ModuleId::colorize, full,
       {
           "bands (0.42, inert): colorize bands, editable",
       }},
      {"paper_stock", ModuleId::paper_stock, essential,
       {}},
      {"paper_stock, Full", ModuleId::paper_stock, full,
       {}},
      {"paper_development", ModuleId::paper_development, essential,
       {
           "pill: closed",
       }},
      {"paper_development, Full", ModuleId::paper_development, full,
       {
           "pill: open",
           "caption: Sub-layer gamma",
           "caption: Channel gamma 0.25 – 2.00",
       }},
      {"negative_conversion", ModuleId::negative_conversion, essential,
       {
           "faint (0.42, live): Exposure, Contrast, Shadow Ramp, Flare",
       }},
      {"negative_conversion, Full", ModuleId::negative_conversion, full,
       {
           "faint (0.42, live): Exposure, Contrast, Shadow Ramp, Flare",
       }},
      {"scanner", ModuleId::scanner, essential,
       {
           "pill: closed",
       }},
      {"scanner, Full", ModuleId::scanner, full,
       {
           "pill: open, dimmed",
           "faint (0.42, live): Exposure",
           "caption: Tone curve",
           "caption: Print reference",
       }},
      {"sharpen", ModuleId::sharpen, essential,
       {
           "faint (0.42, inert): Amount, Radius, Chroma / Luma",
       }},
      {"sharpen, Full", ModuleId::sharpen, full,
       {
           "faint (0.42, inert): Amount, Radius, Chroma / Luma",
       }},
      {"interface", ModuleId::interface, essential,
       {
           "note under Neutral accent: Replaces every yellow with plain light grey. Nothing changes shape or weight.",
           "pill: closed",
       }},
      {"interface, Full", ModuleId::interface, full,
       {
           "note under Neutral accent: Replaces every yellow with plain light grey. Nothing changes shape or weight.",
           "pill: open",
       }},
      {"performance", ModuleId::performance, essential,
       {
           "caption: Resolution / Precision",
           "note under Export: These are limits, not targets: the render never goes finer than the setting, but it can go coarser when that is enough.",
           "pill: closed",
       }},
      {"performance, Full", ModuleId::performance, full,
       {
           "caption: Resolution / Precision",
           "note under Export: These are limits, not targets: the render never goes finer than the setting, but it can go coarser when that is enough.",
           "pill: open",
           "note under Cache: Cache: empty",
           "note under Buffer pooling: Reallocates every frame when off.",
       }},
      {"modules", ModuleId::modules, essential,
       {}},
      {"modules, Full", ModuleId::modules, full,
       {}},
      {"debug", ModuleId::debug, essential,
       {
           "buttons: Color Pattern | Gray Pattern",
       }},
      {"debug, Full", ModuleId::debug, full,
       {
           "buttons: Color Pattern | Gray Pattern",
       }},
      {"about", ModuleId::about, essential,
       {
           fmt::format("note under (top): Talvane {}", TALVANE_VERSION),
           "note under (top): The film and paper profiles are built by Talvane's own profile generator from the measurement folders of its data tree: the manufacturers' published data-sheet curves of each stock, as digitised in the spectral_film_lut repository, and the ISO 5-3 Status A and Status M densitometer responses.",
           "note under (top): Profile sources: data/SOURCES.md",
           "note under (top): Talvane is free software under the MIT licence; its licence file (Licence below) also holds the notices of the measurement data, icons and fonts it carries. Exported pictures carry an sRGB display profile that Talvane builds itself.",
           "note under (top): Capture sharpening follows the capture sharpening of RawTherapee by Ingo Weyrich.",
           "buttons: Profile sources | Licence",
       }},
      {"about, Full", ModuleId::about, full,
       {
           fmt::format("note under (top): Talvane {}", TALVANE_VERSION),
           "note under (top): The film and paper profiles are built by Talvane's own profile generator from the measurement folders of its data tree: the manufacturers' published data-sheet curves of each stock, as digitised in the spectral_film_lut repository, and the ISO 5-3 Status A and Status M densitometer responses.",
           "note under (top): Profile sources: data/SOURCES.md",
           "note under (top): Talvane is free software under the MIT licence; its licence file (Licence below) also holds the notices of the measurement data, icons and fonts it carries. Exported pictures carry an sRGB display profile that Talvane builds itself.",
           "note under (top): Capture sharpening follows the capture sharpening of RawTherapee by Ingo Weyrich.",
           "buttons: Profile sources | Licence",
       }},
  };
  // expect_marks uses EXPECT, so one failing module does not hide the results of those after it.
  for (const Case& c : cases) expect_marks(c);
}

// The notes that depend on the window's texts and on the state, notes under controls that
// did not draw, and the runs restricted to a visible list (favourite cards, Basic
// sections), which draw no notes and no commit row.
TEST(DrawnBodies, NotesCommitRowsAndVisibleLists) {
  // Static so that the lambdas below, which capture nothing, can name it, and so that the text
  // outlives every Pass that is given it.
  static const std::string kViewNote = "Showing the embedded preview.";
  // Where a standing note of the default card would only get in the way, the case hides its
  // control, so the list shows the one thing it is about. The Custom crop case is read against the
  // crop card above: there Width and Height give an inert mark, here that mark is gone because the
  // two rows no longer draw faint.
  const Case cases[] = {
      {"the Input view note stands under View", ModuleId::input,
       [](ModuleFixture&, Pass& p) { p.app.view_note = kViewNote; },
       {"note under View: " + kViewNote,
        "note under Highlight Recovery: Inpaint rebuilds a blown channel from the two that survived. Blend only "
        "takes the colour cast out, without restoring the level.",
        "note under Demosaic quality: Draft decodes X-Trans 30x faster. Exports always use Full; Bayer files "
        "decode the same either way.",
        "pill: closed"}},
      {"no note under a control the title bar shows", ModuleId::input,
       [](ModuleFixture&, Pass& p) {
         // The text is set although its control is hidden, to show that the note needs its row and
         // not just its words. The other two controls own the notes that stand in the default
         // card, so with all three hidden only the pill is left.
         p.app.view_note = kViewNote;
         p.hidden = {key("view_mode"), key("highlight_recovery"), key("interpolation")};
       },
       {"pill: closed"}},
      {"a favourite card draws no notes", ModuleId::input,
       [](ModuleFixture&, Pass& p) {
         p.app.view_note = kViewNote;
         // The same three controls as in the case before, now drawn instead of hidden. Their rows
         // are at full strength and leave no mark, so the empty list says that none of the three
         // notes came with them, nor the pill.
         p.visible = std::vector{key("view_mode"), key("highlight_recovery"), key("interpolation")};
       },
       {}},
      {"a half-size decode dims the demosaic detail under its note", ModuleId::input,
       [](ModuleFixture& fx, Pass& p) {
         p.advanced = true;
         fx.params.input.resolution_mode = settings::ResolutionMode::Half;
         // Takes out the two rows whose own notes would stand among the marks, leaving the note
         // that explains the dimmed section as the only one.
         p.hidden = {key("highlight_recovery"), key("interpolation")};
       },
       // The pill owed above the section comes first, then the note over the rows it
       // explains; the DCB pair, faint inside the faint section, at 0.42 of 0.42. The
       // whole detail is inert.
       {"pill: open, dimmed",
        "note under Half-resolution decode (0.42, inert): Half-size decode skips demosaicing — applied on Full "
        "decode and Full-resolution export",
        "faint (0.42, inert): Demosaic", "caption (0.18, inert): Demosaic detail — rarely touched",
        "faint (0.18, inert): DCB Iterations, DCB Color Enhance",
        "faint (0.42, inert): FBDD Denoise, Four-color RGB, Green Matching", "caption: Chromatic aberration",
        "caption: Interpret as"}},
      {"the interpretation's reason dims its rows", ModuleId::input,
       [](ModuleFixture&, Pass& p) {
         p.advanced = true;
         // The reason both dims the section and supplies its note. The note comes before the
         // Interpret as caption, so the row above it is still CA Blue, the last of the aberration
         // pair, although it speaks of the rows below. Note, caption and rows are all inert.
         p.app.interpret_reason = "A RAW states its own colour space. This reads PNG, JPEG and TIFF.";
         p.hidden = {key("highlight_recovery"), key("interpolation")};
       },
       {"pill: open", "caption (0.42, live): Demosaic detail — rarely touched",
        "faint (0.42, live): DCB Iterations, DCB Color Enhance", "caption: Chromatic aberration",
        "note under CA Blue (0.42, inert): A RAW states its own colour space. This reads PNG, JPEG and TIFF.",
        "caption (0.42, inert): Interpret as", "faint (0.42, inert): Gamut, Gamma"}},
      {"what the development left out stands under the aberration pair", ModuleId::input,
       [](ModuleFixture&, Pass& p) {
         p.advanced = true;
         // Lands under CA Blue like the interpretation's reason, but at full strength, and the
         // Interpret as section after it stays undimmed: this text informs and does not disable
         // anything.
         p.app.development_note = "DHT corrupts a raw whose chromatic aberration is corrected — developed without the correction";
         p.hidden = {key("highlight_recovery"), key("interpolation")};
       },
       {"pill: open", "caption (0.42, live): Demosaic detail — rarely touched",
        "faint (0.42, live): DCB Iterations, DCB Color Enhance", "caption: Chromatic aberration",
        "note under CA Blue: DHT corrupts a raw whose chromatic aberration is corrected — developed without the "
        "correction",
        "caption: Interpret as"}},
      {"the Crop commit row ends the card, also with Custom", ModuleId::crop,
       [](ModuleFixture& fx, Pass&) { fx.crop.aspect_preset = settings::AspectPreset::Custom; },
       {"commit: Apply [check] [x] [arrow-counter-clockwise]"}},
      {"a Basic section of Crop draws no commit row", ModuleId::crop,
       [](ModuleFixture&, Pass& p) { p.visible = std::vector{key("crop_ratio")}; }, {}},
      {"the Capture Sharpen note stands above its rows", ModuleId::capture_sharpen,
       [](ModuleFixture& fx, Pass& p) {
         // With the switch off, Radius, Iterations and Contrast would give the faint mark seen in
         // the default card. Switched on they draw at full strength, and the measured radius is
         // all that remains; its text, unit included, goes into the sentence as it is.
         fx.params.capture_sharpen.enabled = true;
         p.app.capture_radius_text = "0.84 px";
       },
       {"note under Capture Sharpen: The automatic radius measured on this picture is 0.84 px."}},
      {"the LUT export reason over its faint rows, the status lines under Folder", ModuleId::lut_export,
       [](ModuleFixture&, Pass& p) {
         p.app.lut_note = "A scanned negative cannot be a LUT.";
         // Three status lines give two notes, as the empty one is skipped. They stay at full
         // strength although the reason above has dimmed the colour rows, so the folder and what
         // was left out can still be read.
         p.app.lut_status = {"→ /pictures/roll", "", "Not in the LUT: Grain."};
       },
       {"note under (top) (0.42, live): A scanned negative cannot be a LUT.", "caption (0.42, live): From",
        "faint (0.42, live): Gamut, Gamma", "caption (0.42, live): To", "faint (0.42, live): Gamut, Gamma",
        "note under Folder: → /pictures/roll", "note under Folder: Not in the LUT: Grain."}},
      {"a favourite card of one DIR saturation slider draws the row without its range caption",
       ModuleId::film_density,
       [](ModuleFixture&, Pass& p) {
         p.advanced = true;
         // In the whole card this slider stands under a range caption and beside the channel
         // curves figure. Named alone in a visible list it brings neither. It sits among the
         // Advanced rows, so the pass has to open them.
         p.visible = std::vector{key("dir_saturation_green")};
       },
       {}},
      {"a favourite card of other DIR rows shows no caption", ModuleId::film_density,
       [](ModuleFixture&, Pass& p) {
         p.advanced = true;
         // Two rows from different groups of the DIR section, so that neither the inhibition
         // caption nor the ratio caption appears when only part of its group is shown.
         p.visible = std::vector{key("dir_samelayer"), key("dir_ratio_green")};
       },
       {}},
      {"the Interface note goes with its switch", ModuleId::interface,
       [](ModuleFixture&, Pass& p) { p.hidden = {key("neutral_accent")}; }, {"pill: closed"}},
  };
  for (const Case& c : cases) expect_marks(c);
}

// A row carrying a switch and a picker: an edit in it is a discrete change, and while
// curating the Scanner's gamut row is faded as one by its switch's membership (the
// Input's highlight row fades each half by its own).
TEST(DrawnBodies, SwitchAndPickerRowsAreDiscreteAndCuratedAsTheirBodiesSay) {
  // Hides the Case of the tests above within this test. whole_row says whether the row fades as
  // one by the switch, or leaves the fading to its two halves.
  struct Case {
    ModuleId module;
    const char* label;
    const char* switch_key;
    const char* picker_key;
    bool whole_row;
  };
  for (const Case c : {Case{ModuleId::scanner, "Gamut compress", "gamut_compression", "gamut_space", true},
                       Case{ModuleId::input, "Highlight Recovery", "highlight_recovery", "highlight_mode", false}}) {
    // Does two jobs. Without curation it drags the row, and the first value of the result tells
    // whether the edit counted as discrete. With curation nothing is dragged, and the second value
    // is the opacity the row was drawn at with the given keys starred.
    const auto run = [&](std::optional<CurationMode> curation, std::vector<const char*> starred) {
      ModuleFixture fx;
      RecordingArea area(300.0f);
      if (!curation) area.drag = std::string(c.label);
      SidebarState state;
      if (curation) state.curation = *curation;
      for (const char* k : starred) state.starred.insert(key(k));
      controls::DrawPass pass{.sidebar = &state, .advanced_shown = true};
      Ctl ctl = Ctl::draw(area, std::move(pass));
      module_body(c.module, fx.ctx, ctl);
      // No row is drawn at a negative opacity, so a label that never turns up fails the
      // comparisons below instead of passing as faded or full.
      float opacity = -1.0f;
      for (const DrawnItem& i : area.items())
        if (i.kind == DrawnItem::Kind::Row && i.text == c.label) opacity = i.opacity;
      return std::pair{ctl.all_discrete, opacity};
    };
    EXPECT_EQ(run(std::nullopt, {}).first, 1) << c.label << ": a toggle is a discrete change";
    // With nothing starred the Scanner's row is at CURATED_OUT. The Input's row reads 1, because
    // there the fading is applied to the halves and not to the row.
    EXPECT_FLOAT_EQ(run(CurationMode::favourites, {}).second, c.whole_row ? Ctl::CURATED_OUT : 1.0f) << c.label;
    EXPECT_FLOAT_EQ(run(CurationMode::favourites, {c.switch_key}).second, 1.0f) << c.label;
    // Starring only the picker does not bring the Scanner's row back: its switch alone decides.
    // The Input's row stays at 1, as it did with no star at all.
    EXPECT_FLOAT_EQ(run(CurationMode::favourites, {c.picker_key}).second, c.whole_row ? Ctl::CURATED_OUT : 1.0f)
        << c.label;
  }
}

// A favourite card reaches a starred Advanced row: the card's pass opens the Advanced rows.
TEST(DrawnBodies, AFavouriteCardDrawsItsAdvancedRow) {
  ModuleFixture fx;
  Pass p;
  p.advanced = true;
  p.visible = std::vector{key("dir_samelayer")};
  // Looks at the items themselves, since marks() leaves out a row at full strength and would give
  // the same empty list whether the row was drawn or not.
  const std::vector<DrawnItem> items = draw(fx, ModuleId::film_density, p).items;
  // Stops the test before items[0] is read when nothing was drawn, and shows that the one starred
  // row comes without a caption or pill.
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].text, "Same layer");
}

// The DIR saturation plot stays inside the area, however narrow.
TEST(DrawnBodies, TheSaturationPlotIsHeldToTheWidthLeft) {
  // From the usual card width down to one far too small for a plot of the usual size, each with
  // its own fixture.
  for (const float width : {300.0f, 120.0f, 90.0f, 60.0f}) {
    ModuleFixture fx;
    Pass p;
    p.advanced = true;
    p.width = width;
    for (const DrawnItem& i : draw(fx, ModuleId::film_density, p).items) {
      if (i.kind != DrawnItem::Kind::Figure) continue;
      // The right edge is measured from the area's left side, so it may reach the width and no
      // further; the thousandth allows for float rounding. The square check beside it means that a
      // plot made narrower has to lose the same height.
      EXPECT_LE(i.rect.right, width + 1e-3f) << width;
      EXPECT_NEAR(i.rect.width(), i.rect.height(), 1e-3f) << "a square";
    }
  }
}

// A drag on a faint row edits it where the section is live and not where it is inert.
TEST(DrawnBodies, AFaintSectionTakesADragWhereItIsLive) {
  // label finds the row to drag and key finds the value to compare, because a label alone can be
  // ambiguous: optical has several rows called Size.
  struct Drag {
    ModuleId module;
    const char* label;
    const char* key;
    bool edits;
  };
  // The last four are the inert ones. optical is in both groups, Bounce decay taking the drag and
  // Scatter not, so being live belongs to the section and not to the module.
  const Drag drags[] = {
      {ModuleId::grain, "Amount", "grain_amount", true},
      {ModuleId::hdr, "Mix", "hdr_mix", true},
      {ModuleId::negative_conversion, "Flare", "negative_conversion_flare", true},
      {ModuleId::capture_sharpen, "Iterations", "capture_iterations", true},
      {ModuleId::scanner, "Exposure", "slide_exposure", true},
      {ModuleId::optical, "Bounce decay", "halation_decay", true},
      {ModuleId::enlarger, "Halo warmth", "print_diffusion_warmth", true},
      {ModuleId::input, "DCB Iterations", "dcb_iterations", true},
      {ModuleId::denoise, "Threshold", "denoise_threshold", false},
      {ModuleId::sharpen, "Chroma / Luma", "sharpen_luma_mix", false},
      {ModuleId::optical, "Scatter", "scatter_amount", false},
      {ModuleId::crop, "Height", "crop_custom_height", false},
  };
  for (const Drag& d : drags) {
    ModuleFixture fx;
    // Describes the module again at each call, so it reads what the fixture holds at that moment:
    // once before the drag and once after it.
    const auto value = [&] {
      for (const controls::ControlSpec& s : testing::describe(fx, d.module).specs)
        if (s.id == key(d.key)) return s.value;
      // Without this failure a key that is not described would read 0 both times, which looks just
      // like an inert row that kept its value.
      ADD_FAILURE() << d.key << " is not described";
      return 0.0f;
    };
    // Has to be read before draw, which edits the fixture in place.
    const float before = value();
    Pass p;
    // Bounce decay, Halo warmth and DCB Iterations are drawn only with the Advanced rows open; for
    // the rows outside them it makes no difference.
    p.advanced = true;
    p.drag = d.label;
    const bool changed = draw(fx, d.module, p).changed;
    // Both the reported change and the stored value are checked: a body that writes a value
    // without returning true fails here, and one that returns true without writing fails on the
    // next line.
    EXPECT_EQ(changed, d.edits) << d.key;
    EXPECT_EQ(value() != before, d.edits) << d.key;
  }
}

}  // namespace
}  // namespace talvane::sidebar::modules
