/*
 * Bakes a film look into a colour table by rendering a small picture whose pixels are the table's
 * input codes. lut_bake builds the lattice of codes, and render_codes turns them into working
 * colours, runs them through the pipeline with settings adapted by bake_settings, and encodes the
 * result for the output. run_lut_bake wraps this for a thread, writes the cube file under a name
 * made from the look, and reports through events. spawn_lut_bake starts that thread and hands back
 * the receiver and the shared cancel flag.
 */
#include "lut_bake/lut_bake.hpp"

#include <algorithm>
#include <thread>

#include <fmt/format.h>

#include "film_data/profile.hpp"
#include "film_simulation/core/buffer_pool.hpp"
#include "film_simulation/print/filter_spectra.hpp"
#include "film_simulation/render/render.hpp"
#include "film_simulation/stages/enlarger_stage.hpp"
#include "film_simulation/stages/exposure_stage.hpp"
#include "film_simulation/stages/optical_stage.hpp"
#include "spectral/white_balance.hpp"
#include "util/assert.hpp"
#include "util/thread_name.hpp"
#include "util/thread_start.hpp"

namespace talvane::lut_bake {

namespace fs = film_simulation;
namespace st = film_simulation::stages;

namespace {

// A missing profile counts as not being a slide.
bool is_slide(const ProfilePtr& profile) {
  return profile && profile->info.type == film_data::ProfileType::Positive;
}

// The full-frame size the stages see: the lattice stands in for a 6000 x 6000 picture.
constexpr std::uint32_t kBakeFrameSide = 6000;

}  // namespace

// The first channel runs fastest and the third slowest, the order a cube file lists its entries
// in. For n = 3 the step is 0.5 and the list starts (0, 0, 0), (0.5, 0, 0), (1, 0, 0), (0, 0.5,
// 0). n must be at least 2, since the step divides by n - 1.
std::vector<lut_export::Rgb> lattice(std::uint32_t n) {
  const float s = 1.0f / static_cast<float>(n - 1);
  std::vector<lut_export::Rgb> points;
  points.reserve(std::size_t{n} * n * n);
  for (std::uint32_t k = 0; k < n; ++k)
    for (std::uint32_t j = 0; j < n; ++j)
      for (std::uint32_t i = 0; i < n; ++i)
        points.push_back({static_cast<float>(i) * s, static_cast<float>(j) * s, static_cast<float>(k) * s});
  return points;
}

// Works on clones, so the records in the job's snapshot keep their values. Neighbouring pixels of
// the lattice are unrelated colours, so an effect that mixes them would put wrong values in the
// table.
fs::SettingsList bake_settings(const fs::SettingsList& look) {
  fs::SettingsList out;
  out.reserve(look.size());
  for (const auto& s : look) {
    auto copy = s->clone_box();
    copy->set_fast(false);
    copy->drop_spatial();
    out.push_back(std::move(copy));
  }
  // The exposure is pinned so that it depends neither on one picture's correction nor on metering
  // the lattice itself.
  if (auto* e = fs::find_settings<st::ExposureSettings>(out)) {
    e->input_ev = 0.0f;
    e->enable_auto = false;
  }
  // The boost lifts highlights above the lattice's white, which a table cannot carry.
  if (auto* o = fs::find_settings<st::OpticalSettings>(out)) o->halation.boost_ev = 0.0f;
  return out;
}

// The lattice is laid out n wide and n * n high: for n = 33, a picture of 33 x 1089 with 35937
// codes.
Result<std::vector<lut_export::Rgb>> lut_bake(const LutBakeJob& job, const std::function<void(float)>& progress,
                                             const std::shared_ptr<CancelFlag>& cancel) {
  const std::uint32_t n = lut_export::cube_size(job.lut.size);
  return render_codes(job, lattice(n), n, progress, cancel);
}

// Returns one colour per code in the order of `points`, which the cube file depends on. `points`
// must fill whole rows of n; anything else is a caller's mistake and ends in fatal, while a look
// that cannot be baked comes back as an error.
Result<std::vector<lut_export::Rgb>> render_codes(const LutBakeJob& job, std::span<const lut_export::Rgb> points,
                                                 std::uint32_t n, const std::function<void(float)>& progress,
                                                 const std::shared_ptr<CancelFlag>& cancel) {
  // Without enlarger settings the check is skipped. With them, a route other than Print is
  // accepted only for slide film, and a null film profile does not count as one.
  const auto* enlarger = fs::find_settings<st::EnlargerSettings>(job.snapshot.records());
  if (enlarger && enlarger->route != st::NegativeOutput::Print && !is_slide(job.film))
    return fail(std::string(kScannedNegative));
  if (n == 0 || points.size() % n != 0) fatal(fmt::format("{} codes do not lay out {} wide", points.size(), n));
  fs::HostFrame picture = fs::HostFrame::uninitialised(n, points.size() / n);
  auto values = picture.values();
  TALVANE_ASSERT(values.size() == points.size() * 3, "three per code");
  for (std::size_t p = 0; p < points.size(); ++p) {
    const auto w = lut_export::to_working_rgb(job.lut.input_gamut, job.lut.input_gamma, points[p]);
    std::copy(w.begin(), w.end(), values.begin() + static_cast<std::ptrdiff_t>(p * 3));
  }

  fs::RenderRequest request;
  request.params = job.params;
  // Each channel factor becomes the reciprocal of the gain for the chosen temperature and tint, so
  // that their product is 1: a gain of 1.25 gives 0.8. This replaces the factors in the request's
  // copy of the params, not in the job.
  auto& wb = request.params.white_balance;
  const auto gains = spectral::gains_from_temperature_tint(wb.temperature_k, wb.tint);
  wb.red = 1.0f / gains[0];
  wb.green = 1.0f / gains[1];
  wb.blue = 1.0f / gains[2];
  request.params.performance.enable_cache = false;

  const fs::SettingsList settings = bake_settings(job.snapshot.records());
  // At least 1, so that an empty settings list does not make the progress divide by zero. With 12
  // settings, stage 3 reports 0.25.
  const float stage_total = static_cast<float>(std::max<std::size_t>(settings.size(), 1));
  request.snapshot = fs::SettingsSnapshot::take(settings);
  request.input = fs::StageImage::host(std::move(picture));
  request.placement = {kBakeFrameSide, kBakeFrameSide, 0, 0};
  // A caller without a flag gets a private one that nobody sets, so the request's flag is never
  // null.
  request.cancel = cancel ? cancel : std::make_shared<CancelFlag>(false);
  request.film_profile = job.film;
  request.paper_profile = job.paper;
  request.progress = std::make_shared<const fs::ProgressCallback>([progress, stage_total](const fs::StageProgress& p) {
    if (progress) progress(std::clamp(static_cast<float>(p.stage_number) / stage_total, 0.0f, 1.0f));
  });

  fs::Pipeline pipeline = fs::create_pipeline(1);
  auto spectra = fs::make_filter_spectra(false);
  if (!spectra) return fail(spectra.error());
  auto filters = std::make_shared<const fs::FilterSpectra>(std::move(*spectra));
  auto pool = std::make_shared<fs::BufferPool>();
  auto rendered = fs::render_snapshot_float(pipeline, request, job.film, job.paper, filters, pool);
  if (!rendered) return fail(rendered.error());

  std::vector<lut_export::Rgb> colours;
  colours.reserve(points.size());
  const auto out = rendered->values();
  for (std::size_t p = 0; p + 2 < out.size(); p += 3)
    colours.push_back(lut_export::from_rendered_rgb(job.lut.output_gamma, job.lut.output_gamut,
                                                    {out[p], out[p + 1], out[p + 2]}));
  return colours;
}

// A loaded profile names the stock, and the params' name stands in when there is none; slide film
// puts "slide" in place of the paper. The hash tells apart looks that share stocks and size. It is
// padded to at least eight hex digits and can be longer.
std::string lut_title(const LutBakeJob& job) {
  const std::string film = job.film ? job.film->info.stock : job.params.film_stock;
  const std::string print = is_slide(job.film) ? "slide" : (job.paper ? job.paper->info.stock : job.params.paper_stock);
  const std::uint64_t hash = settings::settings_hash(job.params, job.snapshot.records());
  return fmt::format("{} {} {} {:08x}", film, print, lut_export::cube_size(job.lut.size), hash);
}

std::string lut_file_name(std::string_view title) {
  std::string name;
  for (std::size_t i = 0; i < title.size();) {
    const auto c = static_cast<unsigned char>(title[i]);
    // One underscore per character, whatever its length in UTF-8.
    std::size_t len = 1;
    // The lead byte gives the length of the character, so its remaining bytes are skipped: "Ab 33
    // é" becomes "Ab_33__.cube". A character cut off at the end only carries i past the size,
    // which ends the loop.
    if (c >= 0xf0) len = 4;
    else if (c >= 0xe0) len = 3;
    else if (c >= 0xc0) len = 2;
    const bool ascii_alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    name.push_back(ascii_alnum ? static_cast<char>(c) : '_');
    i += len;
  }
  return name + ".cube";
}

void run_lut_bake(LutBakeJob job, std::filesystem::path folder, Sender<LutEvent> events,
                  std::shared_ptr<CancelFlag> cancel) {
  // Whatever happens inside, the thread ends with exactly one terminal event.
  try {
    auto colours = lut_bake(
        job, [events](float f) { events.send(lut_event::Progress{f}); }, cancel);
    if (!colours) {
      events.send(lut_event::Failed{colours.error()});
      return;
    }
    events.send(lut_event::Writing{});
    const std::string title = lut_title(job);
    const auto path = folder / lut_file_name(title);
    if (auto written = lut_export::write_cube(path, title, lut_export::cube_size(job.lut.size), *colours); !written) {
      events.send(lut_event::Failed{written.error()});
      return;
    }
    events.send(lut_event::Written{path});
  } catch (const std::exception& e) {
    // An exception leaving the thread's function would terminate the program, so it is turned into
    // a Failed event here.
    events.send(lut_event::Failed{fmt::format("the LUT bake failed: {}", e.what())});
  } catch (...) {
    events.send(lut_event::Failed{"the LUT bake failed"});
  }
}

// The thread is detached, so its outcome arrives only through the receiver. Thread and handle
// share ownership of the cancel flag, which therefore stays valid whichever of them goes first.
LutBakeHandle spawn_lut_bake(LutBakeJob job, std::filesystem::path folder) {
  auto [sender, receiver] = channel<LutEvent>();
  auto cancel = std::make_shared<CancelFlag>(false);
  start_thread("failed to spawn the LUT bake thread",
               [job = std::move(job), folder = std::move(folder), sender = std::move(sender), cancel]() mutable {
                 set_current_thread_name("lut-bake");
                 run_lut_bake(std::move(job), std::move(folder), std::move(sender), std::move(cancel));
               })
      .detach();
  return LutBakeHandle{std::move(receiver), cancel, 0.0f};
}

}  // namespace talvane::lut_bake
