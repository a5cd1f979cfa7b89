/*
 * Keeps the books for thumbnail rendering, while the caller does the sending and receiving. The
 * expected order is set_picture, set_presets, then next, sent, arrived and store for each
 * thumbnail. The in-flight mark, set by sent and cleared by arrived, holds next back until the
 * reply is in.
 */
#include "app/preset_thumbs.hpp"

#include <algorithm>

namespace talvane::app {

void PresetThumbs::stop() {
  if (worker) {
    // A worker that has ended already takes no message; that is all the same.
    (void)worker->sender().send(film_simulation::worker_msg::Stop{});
    worker.reset();
  }
  results = Receiver<film_simulation::WorkerReply>();
  textures_.clear();
  requests_.clear();
  queue_.clear();
  in_flight_ = false;
  picture_key_.reset();
  // counter_ keeps running, so an id from before the stop cannot match a later request.
  presets_key_.reset();
}

void PresetThumbs::set_picture(std::uint64_t key) {
  if (picture_key_ == key) return;
  picture_key_ = key;
  // Without this, an unchanged presets key would make set_presets return early and leave the queue
  // empty. in_flight_ stays set, as the worker still owes its reply.
  presets_key_.reset();
  textures_.clear();
  requests_.clear();
  queue_.clear();
}

void PresetThumbs::set_presets(std::uint64_t key, std::vector<ThumbKey> keys) {
  if (presets_key_ == key) return;
  presets_key_ = key;
  // Only the stem is compared, so a texture of an older look stays; requests below must match in
  // look too.
  std::erase_if(textures_, [&](const auto& t) {
    return std::ranges::none_of(keys, [&](const ThumbKey& k) { return k.stem == t.first; });
  });
  std::erase_if(requests_, [&](const auto& r) { return std::ranges::find(keys, r.second) == keys.end(); });
  queue_.clear();
  for (ThumbKey& k : keys) {
    const auto t = textures_.find(k.stem);
    if (t != textures_.end() && t->second.look == k.look) continue;
    if (std::ranges::any_of(requests_, [&](const auto& r) { return r.second == k; })) continue;
    queue_.push_back(std::move(k));
  }
}

std::optional<ThumbKey> PresetThumbs::next() {
  if (in_flight_ || queue_.empty()) return std::nullopt;
  ThumbKey k = std::move(queue_.front());
  queue_.pop_front();
  return k;
}

std::uint64_t PresetThumbs::sent(ThumbKey key) {
  const std::uint64_t id = counter_++;
  requests_.emplace(id, std::move(key));
  in_flight_ = true;
  return id;
}

std::optional<ThumbKey> PresetThumbs::arrived(std::uint64_t id) {
  // Cleared before the lookup, so that a forgotten request also frees the worker for the next one.
  in_flight_ = false;
  const auto it = requests_.find(id);
  if (it == requests_.end()) return std::nullopt;
  ThumbKey k = std::move(it->second);
  requests_.erase(it);
  return k;
}

void PresetThumbs::store(const ThumbKey& key, PreviewImage picture) {
  textures_.insert_or_assign(key.stem, Texture{key.look, std::move(picture)});
}

const PreviewImage* PresetThumbs::texture(std::string_view stem) const {
  const auto it = textures_.find(stem);
  return it != textures_.end() ? &it->second.picture : nullptr;
}

}  // namespace talvane::app
