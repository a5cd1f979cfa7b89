/*
 * Runs a picture's load as a small state machine that its owner polls, with no blocking wait for
 * the thread. start_load parks a job in the one-place queue, pump_loader starts it once the
 * cancelled thread's channel reports closed, and drain_loader turns the thread's messages into
 * step text and progress until an end comes out. A waiting job starts only from a later pump, so
 * drain_loader has to be called again and again while a load is in flight. sync_profiles stands
 * apart from the loader and keeps the held profiles in step with the stocks.
 */
#include "app/loaded_picture.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "film_data/profile.hpp"
#include "film_data/profile_loader.hpp"
#include "json/utf8.hpp"
#include "sidebar/controls/stock_list.hpp"

namespace talvane::app {

// A cancelled thread that is still winding down does not count by itself; the job queued behind it
// does.
bool LoadedPicture::load_in_flight() const { return loader.running || loader.queued.has_value(); }

void LoadedPicture::start_load(LoadJob job, const LoadStarter& start) {
  pump_loader(start);
  if (loader.running) {
    // The running thread stops at its next step; the new job waits for it to end.
    loader.cancel->store(true);
    // running is set only after ending has reported closed, so this move never overwrites the
    // channel of a thread that is still being waited for.
    loader.ending = std::move(loader.messages);
    loader.running = false;
  }
  loader.queued = std::move(job);
  pump_loader(start);
}

void LoadedPicture::pump_loader(const LoadStarter& start) {
  // A cancelled thread's messages are discarded until its channel closes.
  for (;;) {
    auto [state, message] = loader.ending.try_recv();
    if (state == TryRecv::Value) continue;
    // Empty means the cancelled thread still holds its sender, so the queued job stays where it is
    // until a later call.
    if (state == TryRecv::Empty) return;
    // A default-constructed Receiver has to read as closed too, or the very first load would never
    // start.
    break;
  }
  if (!loader.queued || loader.running) return;
  auto [sender, receiver] = channel<imageload::LoadMessage>();
  loader.messages = std::move(receiver);
  // Each job gets its own flag, so a cancel meant for one load cannot carry over to the next.
  loader.cancel = std::make_shared<imageload::CancelFlag>(false);
  loader.running = true;
  load_started = Clock::now();
  load_step = "Reading file...";
  // A Redevelop carries no path, so it shows the current one. This has to be read before the queue
  // is emptied below.
  loading_path = std::holds_alternative<FileLoad>(*loader.queued)
                     ? std::optional(std::get<FileLoad>(*loader.queued).path)
                     : current_path;
  // The exchange empties the queue before the starter runs, so the same job cannot be started
  // twice.
  start(*std::exchange(loader.queued, std::nullopt), std::move(sender), loader.cancel);
}

std::optional<LoadEnd> LoadedPicture::drain_loader(progress_toast::ProgressToast& toast, const LoadStarter& start) {
  pump_loader(start);
  while (loader.running) {
    // All waiting messages are taken in one call, so the step and progress left behind are those
    // of the latest, unless an end stops the loop.
    auto [state, message] = loader.messages.try_recv();
    if (state == TryRecv::Empty) break;
    std::optional<imageload::LoadMessage> m = std::move(message);
    // A thread that ended without a word failed all the same.
    if (state == TryRecv::Closed) m = imageload::load_message::Failed{"the load ended without a result"};
    std::optional<LoadEnd> end = std::visit(
        [&](auto& msg) -> std::optional<LoadEnd> {
          using T = std::decay_t<decltype(msg)>;
          namespace lm = imageload::load_message;
          if constexpr (std::is_same_v<T, lm::Reading> || std::is_same_v<T, lm::Decoding>)
            toast.enter_step(1, Clock::now());
          if constexpr (std::is_same_v<T, lm::Denoising> || std::is_same_v<T, lm::Sharpening>)
            toast.enter_step(2, Clock::now());
          if constexpr (std::is_same_v<T, lm::Reading>) {
            load_step = "Reading file...";
            input_progress = 0.0f;
            denoise_progress.reset();
            sharpen_progress.reset();
          } else if constexpr (std::is_same_v<T, lm::Decoding>) {
            load_step = "Decoding RAW...";
            // Decoding fills the bar from 0.5 to 0.9: a fraction of 0.5 gives 0.5 + 0.4 * 0.5 =
            // 0.7, and fractions outside 0 to 1 are clamped.
            input_progress = 0.5f + 0.4f * std::clamp(msg.fraction, 0.0f, 1.0f);
          } else if constexpr (std::is_same_v<T, lm::Denoising>) {
            load_step = "Chroma denoise...";
            input_progress = 1.0f;
            denoise_progress = msg.fraction;
          } else if constexpr (std::is_same_v<T, lm::Sharpening>) {
            load_step = "Capture sharpening...";
            input_progress = 1.0f;
            sharpen_progress = msg.fraction;
          } else if constexpr (std::is_same_v<T, lm::Downscaling>) {
            load_step = "Downscaling...";
            input_progress = 0.9f;
            denoise_progress.reset();
            sharpen_progress.reset();
          } else {
            // Failed and Done land here. A new progress message needs its own branch above, since
            // this one ends the load.
            if constexpr (std::is_same_v<T, lm::Done>) load_step = "Rendering...";
            input_progress = 1.0f;
            denoise_progress.reset();
            sharpen_progress.reset();
            loader.running = false;
            // msg lives in the local m, so dropping the channel here leaves it intact for the move
            // below.
            loader.messages = Receiver<imageload::LoadMessage>();
            return LoadEnd{std::move(msg)};
          }
          return std::nullopt;
        },
        *m);
    if (end) return end;
  }
  return std::nullopt;
}

void LoadedPicture::sync_profiles(const settings::RenderParams& params, std::ostream& err) {
  if (params.input.display_mode != settings::DisplayMode::Film) {
    film_profile.reset();
    paper_profile.reset();
    film_profile_notice.reset();
    paper_profile_notice.reset();
    return;
  }
  auto sync = [&](fs::ProfilePtr& held, std::optional<std::string>& notice, const std::string& stock,
                  const char* kind, const char* control, bool print) {
    // The comparison is by stock name alone. A failed load leaves held empty, so the next call
    // tries again, and a held profile never has a notice beside it.
    if (held && held->info.stock == stock) return;
    auto loaded = film_data::load_profile(stock);
    if (loaded) {
      held = std::make_shared<const film_data::Profile>(std::move(*loaded));
      notice.reset();
    } else {
      held.reset();
      err << fmt::format("Failed to load {} profile: {}\n", kind, loaded.error());
      const auto list = sidebar::controls::stock_list(print);
      const bool listed = std::any_of(list.begin(), list.end(), [&](const auto& row) { return row.id == stock; });
      // The stock's name comes from stored data: only its start is shown.
      const std::string shown = json::valid_utf8(stock.substr(0, 120)) + (stock.size() > 120 ? "\u2026" : "");
      // A listed stock that fails shows the loader's error; an unlisted one names the setting to
      // change. The cut at 120 counts bytes and may split a character, hence valid_utf8: a
      // 130-byte name shows its first 120 bytes and an ellipsis.
      notice = listed ? fmt::format("Failed to load {} profile: {}", kind, loaded.error())
                      : fmt::format("{} is set to {}, which no profile answers to. Choose a stock to render the "
                                    "picture.",
                                    control, shown);
    }
  };
  sync(film_profile, film_profile_notice, params.film_stock, "film", "film_stock", false);
  sync(paper_profile, paper_profile_notice, params.paper_stock, "paper", "paper_stock", true);
}

}  // namespace talvane::app
