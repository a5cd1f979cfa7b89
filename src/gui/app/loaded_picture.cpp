#include "app/loaded_picture.hpp"

#include <fmt/format.h>

#include "film_data/profile.hpp"
#include "film_data/profile_loader.hpp"

namespace talvane::app {

bool LoadedPicture::load_in_flight() const { return loader.running || loader.queued.has_value(); }

void LoadedPicture::sync_profiles(const settings::RenderParams& params, std::ostream& err) {
  if (params.input.display_mode != settings::DisplayMode::Film) {
    film_profile.reset();
    paper_profile.reset();
    return;
  }
  auto sync = [&](fs::ProfilePtr& held, const std::string& stock, const char* kind) {
    if (held && held->info.stock == stock) return;
    auto loaded = film_data::load_profile(stock);
    if (loaded) {
      held = std::make_shared<const film_data::Profile>(std::move(*loaded));
    } else {
      held.reset();
      err << fmt::format("Failed to load {} profile: {}\n", kind, loaded.error());
    }
  };
  sync(film_profile, params.film_stock, "film");
  sync(paper_profile, params.paper_stock, "paper");
}

}  // namespace talvane::app
