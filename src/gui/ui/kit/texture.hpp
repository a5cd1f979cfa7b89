#pragma once
// Images and the textures made from them. A texture lives while a handle to it lives;
// the renderer frees it after the frame that dropped the last handle has been drawn, so
// a texture painted in a frame survives until that frame is on screen.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "image_processing/bytes.hpp"
#include "ui/kit/geometry.hpp"

namespace talvane::ui::kit {

// Width x height RGBA pixels, 8 bits a channel, colour multiplied by alpha, rows from the top.
struct ColorImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  image_processing::PictureBytes rgba;
};

enum class TextureFilter : std::uint8_t { Linear, Nearest };

struct TextureOptions {
  TextureFilter magnification = TextureFilter::Linear;
  TextureFilter minification = TextureFilter::Linear;
  // Edges clamp; no mipmaps.
};

// What the renderer knows a texture by.
using TextureId = std::uintptr_t;

// The renderer's side: makes and frees device textures.
class TextureBackend {
 public:
  virtual ~TextureBackend() = default;
  // 0 when the texture could not be made.
  virtual TextureId create(const std::string& name, const ColorImage& image, const TextureOptions& options) = 0;
  virtual void destroy(TextureId id) = 0;
  // The largest width and height a texture may have.
  virtual std::uint32_t max_side() const = 0;
};

// Textures whose last handle went, waiting for the end of the frame.
class TextureGraveyard {
 public:
  void bury(TextureId id) {
    std::lock_guard lock(mutex_);
    ids_.push_back(id);
  }
  std::vector<TextureId> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(ids_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<TextureId> ids_;
};

class Texture {
 public:
  Texture(TextureId id, std::string name, Vec2 size, std::weak_ptr<TextureGraveyard> graveyard)
      : id_(id), name_(std::move(name)), size_(size), graveyard_(std::move(graveyard)) {}
  ~Texture() {
    if (auto g = graveyard_.lock(); g && id_ != 0) g->bury(id_);
  }
  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;

  TextureId id() const { return id_; }
  // The renderer made it; a texture that failed draws nothing.
  bool is_valid() const { return id_ != 0; }
  const std::string& name() const { return name_; }
  Vec2 size() const { return size_; }  // in pixels

 private:
  TextureId id_;
  std::string name_;
  Vec2 size_;
  std::weak_ptr<TextureGraveyard> graveyard_;
};

// A reference to a texture; the texture goes with the last one.
using TextureHandle = std::shared_ptr<const Texture>;

}  // namespace talvane::ui::kit
