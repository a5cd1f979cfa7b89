/*
 * Turns an embedded SVG drawing into a tinted image on screen, going from `paint_icon` through the
 * context's cache to `rasterise_icon`, which runs when the cache has no texture for that name,
 * size and fit. Rasterising calls librsvg and Cairo through function pointers loaded at run time.
 * If the load fails or a drawing can't be read, an empty result travels back up and nothing is
 * painted. Sizes are screen pixels, so a new scale factor leads to new rasters.
 */
#include "sidebar/icons/icons.hpp"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "embedded/icon_files.hpp"
#include "logging/logging.hpp"
#include "util/lazy.hpp"
#include "util/shared_library.hpp"

namespace talvane::sidebar::icons {

namespace {

// librsvg and the Cairo and GObject functions it brings, loaded with the first icon.
struct Svg {
  // `decltype` takes just the types from the headers, so these calls need no linking against the
  // libraries and are still checked against the real signatures.
  decltype(&::rsvg_handle_new_from_data) new_from_data;
  decltype(&::rsvg_handle_get_intrinsic_dimensions) intrinsic_dimensions;
  decltype(&::rsvg_handle_get_geometry_for_layer) geometry_for_layer;
  decltype(&::rsvg_handle_render_document) render_document;
  decltype(&::g_object_unref) object_unref;
  decltype(&::g_error_free) error_free;
  decltype(&::cairo_image_surface_create) image_surface_create;
  decltype(&::cairo_surface_status) surface_status;
  decltype(&::cairo_surface_flush) surface_flush;
  decltype(&::cairo_surface_destroy) surface_destroy;
  decltype(&::cairo_image_surface_get_data) image_surface_get_data;
  decltype(&::cairo_image_surface_get_stride) image_surface_get_stride;
  decltype(&::cairo_create) create;
  decltype(&::cairo_destroy) destroy;
  decltype(&::cairo_translate) translate;
  decltype(&::cairo_scale) scale;
};

// Each field of `Svg` needs its line here. One library is named: the Cairo and GObject functions
// are bound through it as well.
Result<Svg> load_svg() {
  return SharedLibrary::load<Svg>("librsvg-2.so.2", [](Svg& svg, SharedLibrary::Binder& bind) {
    bind(svg.new_from_data, "rsvg_handle_new_from_data");
    bind(svg.intrinsic_dimensions, "rsvg_handle_get_intrinsic_dimensions");
    bind(svg.geometry_for_layer, "rsvg_handle_get_geometry_for_layer");
    bind(svg.render_document, "rsvg_handle_render_document");
    bind(svg.object_unref, "g_object_unref");
    bind(svg.error_free, "g_error_free");
    bind(svg.image_surface_create, "cairo_image_surface_create");
    bind(svg.surface_status, "cairo_surface_status");
    bind(svg.surface_flush, "cairo_surface_flush");
    bind(svg.surface_destroy, "cairo_surface_destroy");
    bind(svg.image_surface_get_data, "cairo_image_surface_get_data");
    bind(svg.image_surface_get_stride, "cairo_image_surface_get_stride");
    bind(svg.create, "cairo_create");
    bind(svg.destroy, "cairo_destroy");
    bind(svg.translate, "cairo_translate");
    bind(svg.scale, "cairo_scale");
  });
}

// `constinit` rules out work at program start, so the library isn't opened before an icon asks for
// it. A failed load leaves an error, which `rasterise_icon` tests and answers with no image.
constinit const Lazy<Result<Svg>> SVG{[] {
  auto svg = load_svg();
  if (!svg) logging::logger("talvane::icons")->warn("icons are not drawn: {}", svg.error());
  return svg;
}};

// Calls `free` on the pointer when it goes.
template <class T>
struct Owned {
  // Must not be copied, since both copies would free the pointer. A null pointer is skipped, so
  // the result of a failed call can be held.
  T* p;
  void (*free)(T*);
  ~Owned() {
    if (p) free(p);
  }
};

// The drawing's own size: its width and height in pixels, else its view box.
std::optional<std::pair<double, double>> drawing_size(const Svg& svg, RsvgHandle* handle) {
  gboolean has_width = FALSE, has_height = FALSE, has_viewbox = FALSE;
  RsvgLength width{}, height{};
  RsvgRectangle viewbox{};
  svg.intrinsic_dimensions(handle, &has_width, &width, &has_height, &height, &has_viewbox, &viewbox);
  // Lengths in other units, such as percent or em, aren't pixel sizes by themselves, so those
  // drawings fall to the view box.
  if (has_width && has_height && width.unit == RSVG_UNIT_PX && height.unit == RSVG_UNIT_PX)
    return std::pair{width.length, height.length};
  if (has_viewbox && viewbox.width > 0 && viewbox.height > 0) return std::pair{viewbox.width, viewbox.height};
  return std::nullopt;
}

}  // namespace

std::optional<kit::ColorImage> rasterise_icon(std::string_view name, std::uint32_t width, std::uint32_t height,
                                              bool fit) {
  // The area bound bites before both sides reach theirs: 4096 x 1024 is exactly 4194304 pixels and
  // passes, 4096 x 1025 doesn't.
  if (width == 0 || height == 0 || width > kMaxIconSide || height > kMaxIconSide ||
      std::uint64_t{width} * height > kMaxIconPixels)
    return std::nullopt;
  std::string path = std::string(name) + ".svg";
  std::ranges::replace(path, '\\', '/');
  // Looked up before `SVG` is touched, so an unknown name doesn't load the library.
  const auto file = embedded::ICON_FILES.get(path);
  if (!file) return std::nullopt;

  if (!*SVG) return std::nullopt;
  const Svg& svg = **SVG;

  // Shared by the librsvg calls below. GLib wants it null on entry, which holds because a failed
  // call ends the function.
  GError* error = nullptr;
  Owned<RsvgHandle> handle{svg.new_from_data(file->data.data(), file->data.size(), &error),
                           [](RsvgHandle* h) { SVG->value().object_unref(h); }};
  if (error) svg.error_free(error);
  if (!handle.p) return std::nullopt;
  const auto size = drawing_size(svg, handle.p);
  if (!size) return std::nullopt;
  const auto [dw, dh] = *size;

  Owned<cairo_surface_t> surface{
      svg.image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(height)),
      svg.surface_destroy};
  // Cairo returns an error surface rather than null, so the status is what shows a failure.
  if (svg.surface_status(surface.p) != CAIRO_STATUS_SUCCESS) return std::nullopt;
  Owned<cairo_t> cr{svg.create(surface.p), svg.destroy};
  // The drawing is laid out at its own size and Cairo's matrix does the scaling, since stretching
  // may need a different factor each way.
  const RsvgRectangle viewport{0.0, 0.0, dw, dh};
  const double w = width, h = height;
  if (fit) {
    RsvgRectangle ink{}, logical{};
    if (!svg.geometry_for_layer(handle.p, nullptr, &viewport, &ink, &logical, &error)) {
      if (error) svg.error_free(error);
      return std::nullopt;
    }
    double s = std::min((w - 1.0) / ink.width, (h - 1.0) / ink.height);
    if (std::isnan(s)) s = (w - 1.0) / ink.width;
    // Cairo applies the later scale to the drawing first, so these offsets are in raster pixels. A
    // 33 x 33 raster and content of 128 x 64 at (64, 96) give s = min(0.25, 0.5) = 0.25 and an
    // offset of 16.5 - 128 * 0.25 = -15.5 both ways: the content runs from 0.5 to 32.5 across and
    // from 8.5 to 24.5 down.
    svg.translate(cr.p, w / 2.0 - (ink.x + ink.width / 2.0) * s, h / 2.0 - (ink.y + ink.height / 2.0) * s);
    svg.scale(cr.p, s, s);
  } else {
    svg.scale(cr.p, w / dw, h / dh);
  }
  if (!svg.render_document(handle.p, cr.p, &viewport, &error)) {
    if (error) svg.error_free(error);
    return std::nullopt;
  }
  // Cairo requires a flush before its pixels are read directly.
  svg.surface_flush(surface.p);

  // Cairo's pixels are native-endian 0xAARRGGBB words, already premultiplied.
  kit::ColorImage image{width, height, image_processing::PictureBytes(std::size_t{width} * height * 4)};
  const unsigned char* data = svg.image_surface_get_data(surface.p);
  const int stride = svg.image_surface_get_stride(surface.p);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint32_t px = 0;
      // Cairo may pad its rows, so the stride leads to the next one, while the output is packed.
      // The shifts work on the word's value, whatever the byte order: 0x80402000 becomes the bytes
      // 40 20 00 80.
      std::memcpy(&px, data + std::size_t(y) * stride + std::size_t(x) * 4, 4);
      std::uint8_t* out = &image.rgba[(std::size_t{y} * width + x) * 4];
      out[0] = static_cast<std::uint8_t>(px >> 16);
      out[1] = static_cast<std::uint8_t>(px >> 8);
      out[2] = static_cast<std::uint8_t>(px);
      out[3] = static_cast<std::uint8_t>(px >> 24);
    }
  }
  return image;
}

std::optional<kit::TextureHandle> IconCache::texture(kit::Context& ctx, std::string_view name, std::uint32_t width,
                                                     std::uint32_t height, bool fit) {
  std::string key = fmt::format("{}:{}x{}:{}", name, width, height, fit ? 1 : 0);
  if (const auto it = index_.find(key); it != index_.end()) {
    // Moves the entry to the front; a splice keeps the iterator in `index_` valid.
    entries_.splice(entries_.begin(), entries_, it->second);
    return it->second->texture;
  }
  const auto image = rasterise_icon(name, width, height, fit);
  if (!image) return std::nullopt;
  kit::TextureHandle texture = ctx.load_texture(fmt::format("icon:{}:{}x{}", name, width, height), *image);
  const std::size_t bytes = image->rgba.size();
  // A dropped texture is freed after the frame that drew it is on screen.
  while (!entries_.empty() && (entries_.size() >= max_entries_ || bytes_ + bytes > max_bytes_)) {
    // Room is made before the new entry goes in, hence the `>=` on the count. The index entry goes
    // first because its key is read from the list entry about to be destroyed. A raster larger
    // than `max_bytes_` empties the cache and is still stored.
    bytes_ -= entries_.back().bytes;
    index_.erase(entries_.back().key);
    entries_.pop_back();
  }
  entries_.push_front(Entry{key, texture, bytes});
  index_.emplace(std::move(key), entries_.begin());
  bytes_ += bytes;
  return texture;
}

std::optional<kit::TextureHandle> icon_texture(kit::Context& ctx, std::string_view name, std::uint32_t width,
                                               std::uint32_t height, bool fit) {
  const kit::Id id = kit::Id::from("icon textures");
  // The memory holds a shared pointer, so the copy taken here leads to the same cache in each
  // frame.
  auto cache = ctx.memory().get_temp<std::shared_ptr<IconCache>>(id);
  if (!cache) {
    cache = std::make_shared<IconCache>(kIconCacheEntries, kIconCacheBytes);
    ctx.memory().insert_temp(id, *cache);
  }
  return (*cache)->texture(ctx, name, width, height, fit);
}

std::uint32_t icon_pixels(float points, float pixels_per_point) {
  const double v = std::round(static_cast<double>(points) * pixels_per_point);
  // Written as a negation so that not-a-number lands here too. 15 points at a scale of 1.5 are
  // 22.5, which gives 23 pixels.
  if (!(v >= 1.0)) return 1;
  // Converting a double beyond the range would be undefined. `rasterise_icon` refuses a size this
  // large.
  if (v >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

void paint_icon(kit::Ui& ui, kit::Rect rect, std::string_view name, kit::Color32 tint, bool fit) {
  const float ppp = ui.ctx().pixels_per_point();
  const auto texture =
      icon_texture(ui.ctx(), name, icon_pixels(rect.width(), ppp), icon_pixels(rect.height(), ppp), fit);
  if (!texture) return;
  ui.painter().image((*texture)->id(), rect, kit::Rect{{0.0f, 0.0f}, {1.0f, 1.0f}}, tint);
}

}  // namespace talvane::sidebar::icons
