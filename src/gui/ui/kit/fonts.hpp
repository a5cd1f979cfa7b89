#pragma once
// Fonts: faces of TrueType data grouped into families, each usable at any size. A size
// is a type size in points (the em square); the atlas holds each family at the pixel
// sizes the frames ask for, and is rebuilt between frames when a new size is asked for.
// A frame that asks for a size the atlas lacks draws with the nearest size it has,
// scaled, and asks for another frame.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

struct ImFont;
struct ImFontAtlas;

namespace talvane::ui::kit {

// The toolkit's proportional or monospace family, or a family by name.
class FontFamily {
 public:
  static FontFamily proportional() { return FontFamily("@proportional"); }
  static FontFamily monospace() { return FontFamily("@monospace"); }
  static FontFamily named(std::string name) { return FontFamily(std::move(name)); }

  const std::string& key() const { return key_; }
  friend bool operator==(const FontFamily&, const FontFamily&) = default;
  friend auto operator<=>(const FontFamily&, const FontFamily&) = default;

 private:
  explicit FontFamily(std::string key) : key_(std::move(key)) {}
  std::string key_;
};

struct FontId {
  float size = 12.5f;  // points
  FontFamily family = FontFamily::proportional();

  static FontId proportional(float size) { return {size, FontFamily::proportional()}; }
  friend bool operator==(const FontId&, const FontId&) = default;
};

// One face: TrueType files merged in order (subsets of one typeface), or the toolkit's
// own built-in face when `files` is empty.
struct FontData {
  std::vector<std::span<const std::uint8_t>> files;
  int collection_index = 0;  // the face within each file, for font collections
};

struct FontDefinitions {
  std::map<std::string, FontData> font_data;  // faces by name
  // Each family's faces in order: a glyph comes from the first face that has it.
  std::map<FontFamily, std::vector<std::string>> families;
  // Faces for the scripts the families lack, in order, after every family's own: only the
  // characters some text has asked for and the families do not hold are taken from them
  // (see `FontAtlas::want_glyph`).
  std::vector<std::string> on_demand;

  // The toolkit's own: its built-in face in both the proportional and the monospace family.
  static FontDefinitions toolkit_default();
};

// The most pixels a glyph is rasterised at; larger text is drawn from this size, scaled.
inline constexpr float kMaxFontPixels = 192.0f;

// A font as one frame draws it: the atlas font and the height, in points, to draw it at.
struct ResolvedFont {
  ImFont* font = nullptr;
  float draw_size = 0.0f;  // ascent to descent, in points
};

class FontAtlas {
 public:
  explicit FontAtlas(ImFontAtlas* atlas);

  // Takes effect at the next rebuild.
  void set_definitions(FontDefinitions definitions);

  // The font for `id` at `pixels_per_point` this frame; marks the size as wanted.
  ResolvedFont resolve(const FontId& id, float pixels_per_point);
  // The height of a row of `id` in points (ascent to descent).
  float row_height(const FontId& id) const;

  // Text laid out this frame holds `c`, which the atlas's font lacks: the next rebuild
  // takes it, once, from the families' faces when it is an accent, Greek, Cyrillic or
  // Vietnamese, else from the on-demand faces (a character none of them has stays missing).
  void want_glyph(char32_t c);

  // Whether a frame asked for a size or a character the atlas lacks, or the definitions
  // changed.
  bool needs_rebuild() const;
  // Rebuilds the atlas with the sizes used lately and the sizes asked for; the fonts of
  // earlier frames are gone after it. `default_font` becomes the toolkit's own default.
  void rebuild(const FontId& default_font, float pixels_per_point);
  // Counts frames, to drop sizes no frame used for a while.
  void end_frame() { ++frame_; }

  std::size_t built_sizes() const { return built_.size(); }

 private:
  struct Key {
    std::string family;
    int pixels;
    friend bool operator==(const Key&, const Key&) = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const { return std::hash<std::string>()(k.family) ^ (k.pixels * 0x9e3779b9u); }
  };
  struct Built {
    ImFont* font;
    std::uint64_t last_used;
  };

  Key key_for(const FontId& id, float pixels_per_point) const;
  float em_ratio(const FontFamily& family) const;

  ImFontAtlas* atlas_;
  FontDefinitions definitions_;
  std::unordered_map<std::string, float> ratio_by_family_;
  std::unordered_map<Key, Built, KeyHash> built_;
  std::vector<Key> wanted_;
  std::set<char32_t> glyphs_asked_;          // every character some text asked for
  std::vector<std::uint16_t> asked_ranges_;   // those the families' faces give, in pairs, 0-ended
  std::vector<std::uint16_t> demand_ranges_;  // those the on-demand faces give, in pairs, 0-ended
  bool glyphs_wanted_ = false;
  bool definitions_changed_ = true;
  std::uint64_t frame_ = 0;
};

// While it lives, the toolkit's own widgets (text, fields) draw in `font`, at its size in
// points; the font's scale is put back when it ends.
class ScopedFont {
 public:
  ScopedFont(FontAtlas& atlas, const FontId& font, float pixels_per_point);
  ~ScopedFont();
  ScopedFont(const ScopedFont&) = delete;
  ScopedFont& operator=(const ScopedFont&) = delete;

 private:
  ImFont* font_ = nullptr;
  float scale_before_ = 1.0f;
};

// The height of a face's ascent-to-descent span as a share of its em square, read from
// its 'hhea' and 'head' tables; none for data that is not TrueType.
std::optional<float> em_height_ratio(std::span<const std::uint8_t> ttf);

}  // namespace talvane::ui::kit
