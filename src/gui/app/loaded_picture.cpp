#include "app/loaded_picture.hpp"

namespace talvane::app {

bool LoadedPicture::load_in_flight() const { return loader.running || loader.queued.has_value(); }

}  // namespace talvane::app
