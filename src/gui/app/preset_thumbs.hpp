#pragma once
// The presets' thumbnails: the current picture with each preset applied, rendered small
// on a worker of their own, one at a time, so they never hold up the viewport. Each
// texture is kept with the look hash it was rendered for; a preset is rendered again
// only when that hash changes, and a texture stays on screen until its replacement
// arrives. Results of requests the keys have overtaken are dropped on arrival.
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ui/viewport_picture.hpp"
#include "film_simulation/render/worker.hpp"
#include "imageload/imageload.hpp"
#include "util/channel.hpp"

namespace talvane::app {

// A preset by stem and the look hash of the picture with it applied.
struct ThumbKey {
  std::string stem;
  std::uint64_t look = 0;
  friend bool operator==(const ThumbKey&, const ThumbKey&) = default;
};

class PresetThumbs {
 public:
  // The worker stopped and everything forgotten: textures, requests, keys, the source.
  void stop();
  bool running() const { return worker.has_value(); }

  // Another picture (its key differs): every texture and request is forgotten.
  void set_picture(std::uint64_t key);
  // The presets and the look (their key differs): textures of presets that are gone
  // are dropped, requests of a stale hash forgotten, and the queue made anew of every
  // preset whose texture and request are not of its current hash.
  void set_presets(std::uint64_t key, std::vector<ThumbKey> keys);
  // The next preset to render, taken off the queue, while nothing is in flight.
  std::optional<ThumbKey> next();
  // A request for `key` is sent under the returned id.
  std::uint64_t sent(ThumbKey key);
  // A result arrived: whether it is still wanted (its id in flight); the in-flight mark
  // is cleared either way.
  std::optional<ThumbKey> arrived(std::uint64_t id);
  void store(const ThumbKey& key, PreviewImage picture);

  const PreviewImage* texture(std::string_view stem) const;
  bool in_flight() const { return in_flight_; }
  const std::deque<ThumbKey>& queue() const { return queue_; }

  // The worker, its results and the picture it renders from: the current picture at a
  // sixteenth of its working resolution.
  std::optional<film_simulation::WorkerHandle> worker;
  Receiver<film_simulation::WorkerReply> results;
  imageload::DevelopPtr source_of;  // the develop the source was made from
  imageload::DevelopPtr source;

 private:
  struct Texture {
    std::uint64_t look = 0;
    PreviewImage picture;
  };
  std::optional<std::uint64_t> picture_key_, presets_key_;
  std::map<std::string, Texture, std::less<>> textures_;
  std::map<std::uint64_t, ThumbKey> requests_;
  std::deque<ThumbKey> queue_;
  std::uint64_t counter_ = 0;
  bool in_flight_ = false;
};

}  // namespace talvane::app
