#include "ui/kit/fonts.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <vector>

namespace talvane::ui::kit {

namespace {

// Rasterised at every size: Latin, Latin-1, Latin Extended-A and -B, the gamma the
// controls show, general punctuation (dashes, quotes, the ellipsis, per-mille), the euro
// and trade marks, arrows and the minus sign.
const ImWchar kGlyphRanges[] = {0x0020, 0x024F, 0x03B3, 0x03B3, 0x2010, 0x2027, 0x2030, 0x203A,
                                0x20AC, 0x20AC, 0x2122, 0x2122, 0x2190, 0x2193, 0x2212, 0x2212, 0};
// The families' own faces also give the combining accents, Greek, Cyrillic and its
// supplement and Latin Extended Additional (Vietnamese), but only the characters some text
// has asked for: the families hold several hundred of them, and every size a window uses
// would rasterise all of them at each rebuild.
const ImWchar kAskedRanges[] = {0x0300, 0x036F, 0x0370, 0x03FF, 0x0400, 0x052F, 0x1E00, 0x1EFF, 0};

bool in_ranges(const ImWchar* ranges, char32_t c) {
  for (std::size_t i = 0; ranges[i] != 0; i += 2)
    if (c >= ranges[i] && c <= ranges[i + 1]) return true;
  return false;
}

// The characters of `asked` for which `take` holds, as ranges of neighbours, 0-ended.
template <class Take>
std::vector<std::uint16_t> ranges_of(const std::set<char32_t>& asked, const Take& take) {
  std::vector<std::uint16_t> out;
  for (const char32_t c : asked) {
    if (!take(c)) continue;
    if (!out.empty() && out.back() + 1u == c)
      out.back() = static_cast<std::uint16_t>(c);
    else
      out.insert(out.end(), {static_cast<std::uint16_t>(c), static_cast<std::uint16_t>(c)});
  }
  out.push_back(0);
  return out;
}

// Frames a size may go unused before a rebuild drops it.
constexpr std::uint64_t kKeepFrames = 600;

std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}
std::int32_t be16(std::span<const std::uint8_t> b, std::size_t at, bool is_signed) {
  const int v = b[at] << 8 | b[at + 1];
  return is_signed && v >= 0x8000 ? v - 0x10000 : v;
}

}  // namespace

std::optional<float> em_height_ratio(std::span<const std::uint8_t> ttf) {
  if (ttf.size() < 12) return std::nullopt;
  const std::size_t tables = static_cast<std::size_t>(be16(ttf, 4, false));
  if (ttf.size() < 12 + 16 * tables) return std::nullopt;
  std::optional<std::size_t> head, hhea;
  for (std::size_t i = 0; i < tables; ++i) {
    const std::size_t at = 12 + 16 * i;
    const std::uint32_t tag = be32(ttf, at), offset = be32(ttf, at + 8), length = be32(ttf, at + 12);
    if (std::size_t{offset} + length > ttf.size()) return std::nullopt;
    if (tag == 0x68656164 && length >= 54) head = offset;  // 'head'
    if (tag == 0x68686561 && length >= 36) hhea = offset;  // 'hhea'
  }
  if (!head || !hhea) return std::nullopt;
  const int units_per_em = be16(ttf, *head + 18, false);
  const int ascender = be16(ttf, *hhea + 4, true), descender = be16(ttf, *hhea + 6, true);
  if (units_per_em <= 0 || ascender <= descender) return std::nullopt;
  return static_cast<float>(ascender - descender) / static_cast<float>(units_per_em);
}

FontDefinitions FontDefinitions::toolkit_default() {
  FontDefinitions d;
  d.font_data["ProggyClean"] = FontData{};
  d.families[FontFamily::proportional()] = {"ProggyClean"};
  d.families[FontFamily::monospace()] = {"ProggyClean"};
  return d;
}

FontAtlas::FontAtlas(ImFontAtlas* atlas) : atlas_(atlas) {
  static_assert(sizeof(ImWchar) == sizeof(std::uint16_t));
  set_definitions(FontDefinitions::toolkit_default());
}

void FontAtlas::set_definitions(FontDefinitions definitions) {
  definitions_ = std::move(definitions);
  ratio_by_family_.clear();
  for (const auto& [family, faces] : definitions_.families) {
    float ratio = 1.0f;  // the built-in face is sized by its pixel height
    if (!faces.empty()) {
      const auto data = definitions_.font_data.find(faces.front());
      if (data != definitions_.font_data.end() && !data->second.files.empty())
        ratio = em_height_ratio(data->second.files.front()).value_or(1.0f);
    }
    ratio_by_family_[family.key()] = ratio;
  }
  definitions_changed_ = true;
}

float FontAtlas::em_ratio(const FontFamily& family) const {
  if (const auto it = ratio_by_family_.find(family.key()); it != ratio_by_family_.end()) return it->second;
  return em_ratio(FontFamily::proportional());
}

FontAtlas::Key FontAtlas::key_for(const FontId& id, float pixels_per_point) const {
  std::string family = definitions_.families.contains(id.family) ? id.family.key() : FontFamily::proportional().key();
  const float pixels = id.size * em_ratio(id.family) * pixels_per_point;
  // Not-a-number and every size out of range land inside it.
  const float bounded = std::isnan(pixels) ? 1.0f : std::clamp(std::round(pixels), 1.0f, kMaxFontPixels);
  return Key{std::move(family), static_cast<int>(bounded)};
}

float FontAtlas::row_height(const FontId& id) const { return id.size * em_ratio(id.family); }

ResolvedFont FontAtlas::resolve(const FontId& id, float pixels_per_point) {
  const Key key = key_for(id, pixels_per_point);
  const float draw_size = row_height(id);
  if (auto it = built_.find(key); it != built_.end()) {
    it->second.last_used = frame_;
    return {it->second.font, draw_size};
  }
  if (std::find(wanted_.begin(), wanted_.end(), key) == wanted_.end()) wanted_.push_back(key);
  // Meanwhile the nearest size of the family, else any font.
  ImFont* nearest = nullptr;
  int distance = 0;
  for (const auto& [k, built] : built_) {
    const int d = std::abs(k.pixels - key.pixels) + (k.family == key.family ? 0 : 100000);
    if (!nearest || d < distance) nearest = built.font, distance = d;
  }
  return {nearest, draw_size};
}

void FontAtlas::want_glyph(char32_t c) {
  // The atlas's characters are 16-bit; controls and what every size holds are not asked.
  if (c < 0x20 || c > 0xFFFF || (c >= 0xD800 && c <= 0xDFFF) || in_ranges(kGlyphRanges, c)) return;
  if ((definitions_.on_demand.empty() && !in_ranges(kAskedRanges, c)) || !glyphs_asked_.insert(c).second) return;
  glyphs_wanted_ = true;
}

bool FontAtlas::needs_rebuild() const { return definitions_changed_ || glyphs_wanted_ || !wanted_.empty(); }

void FontAtlas::rebuild(const FontId& default_font, float pixels_per_point) {
  std::vector<Key> keys;
  if (!definitions_changed_)
    for (const auto& [key, built] : built_)
      if (built.last_used + kKeepFrames >= frame_) keys.push_back(key);
  for (const Key& key : wanted_)
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
  const Key default_key = key_for(default_font, pixels_per_point);
  if (std::find(keys.begin(), keys.end(), default_key) == keys.end()) keys.push_back(default_key);

  // The asked characters the families' faces give, and those the on-demand faces give.
  asked_ranges_ = ranges_of(glyphs_asked_, [](char32_t c) { return in_ranges(kAskedRanges, c); });
  demand_ranges_ = ranges_of(glyphs_asked_, [](char32_t c) { return !in_ranges(kAskedRanges, c); });

  atlas_->Clear();
  built_.clear();
  for (const Key& key : keys) {
    ImFontConfig config;
    config.FontDataOwnedByAtlas = false;
    config.OversampleH = pixels_per_point >= 2.0f ? 1 : 2;
    config.OversampleV = 1;
    config.SizePixels = static_cast<float>(key.pixels);
    ImFont* font = nullptr;
    const auto add_face = [&](const std::string& face, const ImWchar* ranges) {
      const auto data = definitions_.font_data.find(face);
      if (data == definitions_.font_data.end()) return;
      if (data->second.files.empty()) {
        if (ranges != kGlyphRanges) return;  // the built-in face has its own characters only
        ImFont* added = atlas_->AddFontDefault(&config);
        font = font ? font : added;
        config.MergeMode = true;
        return;
      }
      config.FontNo = data->second.collection_index;
      for (const auto file : data->second.files) {
        ImFont* added = atlas_->AddFontFromMemoryTTF(const_cast<std::uint8_t*>(file.data()), static_cast<int>(file.size()),
                                                     config.SizePixels, &config, ranges);
        font = font ? font : added;
        config.MergeMode = true;
      }
      config.FontNo = 0;
    };
    const std::vector<std::string>& faces = definitions_.families.at(FontFamily::named(key.family));
    for (const std::string& face : faces) add_face(face, kGlyphRanges);
    if (font && asked_ranges_.size() > 1)
      for (const std::string& face : faces) add_face(face, reinterpret_cast<const ImWchar*>(asked_ranges_.data()));
    if (font && demand_ranges_.size() > 1)
      for (const std::string& face : definitions_.on_demand)
        add_face(face, reinterpret_cast<const ImWchar*>(demand_ranges_.data()));
    if (font) built_.emplace(key, Built{font, frame_});
  }
  atlas_->Build();
  wanted_.clear();
  glyphs_wanted_ = false;
  definitions_changed_ = false;

  if (const auto it = built_.find(default_key); it != built_.end()) {
    ImFont* font = it->second.font;
    // The toolkit's own widgets measure with FontSize x Scale: the row height in points.
    font->Scale = row_height(default_font) / font->FontSize;
    ImGui::GetIO().FontDefault = font;
  }
}

ScopedFont::ScopedFont(FontAtlas& atlas, const FontId& font, float pixels_per_point) {
  const ResolvedFont resolved = atlas.resolve(font, pixels_per_point);
  if (!resolved.font || !(resolved.font->FontSize > 0.0f)) return;
  font_ = resolved.font;
  scale_before_ = font_->Scale;
  font_->Scale = resolved.draw_size / font_->FontSize;
  ImGui::PushFont(font_);
}

ScopedFont::~ScopedFont() {
  if (!font_) return;
  ImGui::PopFont();
  font_->Scale = scale_before_;
}

}  // namespace talvane::ui::kit
