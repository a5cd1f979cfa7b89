#pragma once
// How each icon of a frame stands out from what lies under it: its ink laid over its
// ground (the shapes and pictures painted before it under its centre, in order, over the
// window's fill, blended as the renderer blends), as the contrast ratio of their
// luminances. Glyphs of text are not ground.
#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ui/kit/headless.hpp"

namespace talvane::testing {

struct IconOnGround {
  std::string texture;  // "icon:trash:13x13"
  ui::kit::Vec2 centre;
  std::array<float, 3> ink{}, ground{};  // sRGB, 0 to 1
  float contrast = 1.0f;                 // 1 (none) to 21
};

namespace icon_contrast_detail {

namespace kit = ui::kit;
using Rgba = std::array<float, 4>;  // straight, 0 to 1
using Rgb = std::array<float, 3>;

inline Rgba rgba_of(std::uint32_t abgr) {
  Rgba c;
  for (int k = 0; k < 4; ++k) c[k] = static_cast<float>((abgr >> (8 * k)) & 0xff) / 255.0f;
  return c;
}

inline Rgb over(Rgb under, Rgba c) {
  Rgb out;
  for (int k = 0; k < 3; ++k) out[k] = c[k] * c[3] + under[k] * (1.0f - c[3]);
  return out;
}

inline float luminance(Rgb c) {
  const auto linear = [](float v) { return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); };
  return 0.2126f * linear(c[0]) + 0.7152f * linear(c[1]) + 0.0722f * linear(c[2]);
}

// The weights of `p` in the triangle abc, when it lies in it.
inline std::optional<std::array<float, 3>> weights(kit::Vec2 a, kit::Vec2 b, kit::Vec2 c, kit::Vec2 p) {
  const float d = (b.y - c.y) * (a.x - c.x) + (c.x - b.x) * (a.y - c.y);
  if (std::fabs(d) < 1e-9f) return std::nullopt;
  const float u = ((b.y - c.y) * (p.x - c.x) + (c.x - b.x) * (p.y - c.y)) / d;
  const float v = ((c.y - a.y) * (p.x - c.x) + (a.x - c.x) * (p.y - c.y)) / d;
  const float w = 1.0f - u - v;
  if (u < 0.0f || v < 0.0f || w < 0.0f) return std::nullopt;
  return std::array{u, v, w};
}

}  // namespace icon_contrast_detail

// Every icon quad of `out` (a texture `h` made under a name starting "icon:"), with the
// ground under its centre; `fill` is the window's own.
inline std::vector<IconOnGround> icons_on_ground(const ui::kit::FrameOutput& out, const ui::kit::HeadlessContext& h,
                                                 ui::kit::Color32 fill) {
  namespace kit = ui::kit;
  using namespace icon_contrast_detail;
  std::map<kit::TextureId, const kit::RecordedTexture*> made;
  for (const kit::RecordedTexture& t : h.textures()) made[t.id] = &t;
  // Shapes are painted with the one white texel of the font atlas (a texture of its own,
  // not among those made): the uv most of its vertices share.
  std::map<std::pair<float, float>, int> uvs;
  for (const kit::DrawList& l : out.lists)
    for (const kit::DrawCommand& c : l.commands)
      if (!made.contains(c.texture))
        for (std::uint32_t i = c.first_index; i < c.first_index + c.index_count; ++i) {
          const kit::Vec2 uv = l.vertices[l.indices[i]].uv;
          ++uvs[{uv.x, uv.y}];
        }
  const std::pair<float, float> white =
      uvs.empty() ? std::pair{-1.0f, -1.0f}
                  : std::max_element(uvs.begin(), uvs.end(), [](auto& a, auto& b) {
                      return a.second < b.second;
                    })->first;

  Rgb under_all{static_cast<float>(fill.r) / 255.0f, static_cast<float>(fill.g) / 255.0f,
                static_cast<float>(fill.b) / 255.0f};
  struct Triangle {
    const kit::DrawVertex *a, *b, *c;
    const kit::RecordedTexture* picture;  // none: a shape
    kit::Rect clip;
  };
  std::vector<Triangle> ground;
  std::vector<IconOnGround> found;
  const auto ground_at = [&](kit::Vec2 p) {
    Rgb under = under_all;
    for (const Triangle& t : ground) {
      if (!t.clip.contains(p)) continue;
      const auto w = weights(t.a->pos, t.b->pos, t.c->pos, p);
      if (!w) continue;
      Rgba c;
      const Rgba ca = rgba_of(t.a->abgr), cb = rgba_of(t.b->abgr), cc = rgba_of(t.c->abgr);
      for (int k = 0; k < 4; ++k) c[k] = (*w)[0] * ca[k] + (*w)[1] * cb[k] + (*w)[2] * cc[k];
      if (t.picture && t.picture->image.width > 0 && t.picture->image.height > 0) {
        const float u = (*w)[0] * t.a->uv.x + (*w)[1] * t.b->uv.x + (*w)[2] * t.c->uv.x;
        const float v = (*w)[0] * t.a->uv.y + (*w)[1] * t.b->uv.y + (*w)[2] * t.c->uv.y;
        const kit::ColorImage& im = t.picture->image;
        const auto x = static_cast<std::size_t>(std::clamp(u, 0.0f, 1.0f) * static_cast<float>(im.width - 1));
        const auto y = static_cast<std::size_t>(std::clamp(v, 0.0f, 1.0f) * static_cast<float>(im.height - 1));
        const std::uint8_t* texel = im.rgba.data() + (y * im.width + x) * 4;
        for (int k = 0; k < 4; ++k) c[k] *= static_cast<float>(texel[k]) / 255.0f;
      }
      under = over(under, c);
    }
    return under;
  };
  for (const kit::DrawList& l : out.lists)
    for (const kit::DrawCommand& c : l.commands) {
      const auto texture = made.find(c.texture);
      const bool icon = texture != made.end() && texture->second->name.starts_with("icon:");
      const std::uint32_t end = c.first_index + c.index_count;
      for (std::uint32_t i = c.first_index; i + 2 < end; i += 3) {
        const kit::DrawVertex& a = l.vertices[l.indices[i]];
        const kit::DrawVertex& b = l.vertices[l.indices[i + 1]];
        const kit::DrawVertex& d = l.vertices[l.indices[i + 2]];
        if (!icon) {
          const auto is_white = [&](const kit::DrawVertex& v) { return std::pair{v.uv.x, v.uv.y} == white; };
          if (texture != made.end())
            ground.push_back({&a, &b, &d, texture->second, c.clip});
          else if (is_white(a) && is_white(b) && is_white(d))
            ground.push_back({&a, &b, &d, nullptr, c.clip});
          continue;
        }
        if ((i - c.first_index) % 6 != 0 || i + 5 >= end) continue;  // a quad is two triangles
        kit::Rect quad = kit::Rect::nothing();
        for (std::uint32_t k = i; k < i + 6; ++k) {
          const kit::Vec2 p = l.vertices[l.indices[k]].pos;
          quad = quad.union_with({p, p});
        }
        IconOnGround g{texture->second->name, quad.center()};
        g.ground = ground_at(g.centre);
        g.ink = over(g.ground, rgba_of(a.abgr));
        const float l1 = luminance(g.ink), l2 = luminance(g.ground);
        g.contrast = (std::max(l1, l2) + 0.05f) / (std::min(l1, l2) + 0.05f);
        found.push_back(std::move(g));
      }
    }
  return found;
}

}  // namespace talvane::testing
