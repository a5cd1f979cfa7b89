#include "ui/kit/frame_damage.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <limits>
#include <span>

namespace talvane::ui::kit {

namespace {

// The most triangles an order-keeping match may leave over between the first and the
// last difference of two frames before all of that stretch counts as changed: the search
// costs the square of it.
constexpr std::size_t kMostUnmatched = 1024;

// Marks in `a_left` and `b_left` the elements of `a` and `b` that a longest order-keeping
// match of equal elements leaves over (Myers's difference search); false when more than
// `limit` are left, and then nothing is marked.
template <typename T>
bool mark_unmatched(std::span<const T> a, std::span<const T> b, std::size_t limit, std::span<char> a_left,
                    std::span<char> b_left) {
  const int n = static_cast<int>(a.size()), m = static_cast<int>(b.size());
  const int most = static_cast<int>(std::min<std::size_t>(a.size() + b.size(), limit));
  const int offset = most + 1;
  // The furthest x reached on each diagonal k = x - y.
  std::vector<int> v(static_cast<std::size_t>(2 * most + 3), 0);
  // Before each round d, the diagonals -d..d of v, round after round (d * d values before round d's).
  std::vector<int> rounds;
  for (int d = 0; d <= most; ++d) {
    rounds.insert(rounds.end(), v.begin() + (offset - d), v.begin() + (offset + d + 1));
    for (int k = -d; k <= d; k += 2) {
      const bool down = k == -d || (k != d && v[k - 1 + offset] < v[k + 1 + offset]);
      int x = down ? v[k + 1 + offset] : v[k - 1 + offset] + 1;
      int y = x - k;
      while (x < n && y < m && a[x] == b[y]) ++x, ++y;
      v[k + offset] = x;
      if (x < n || y < m) continue;
      // Back from the end: each round's step left one element over.
      for (int e = d; e > 0; --e) {
        const int* before = rounds.data() + static_cast<std::ptrdiff_t>(e) * e + e;  // diagonal 0 of round e
        const int kk = x - y;
        const bool was_down = kk == -e || (kk != e && before[kk - 1] < before[kk + 1]);
        const int pk = was_down ? kk + 1 : kk - 1;
        const int px = before[pk], py = px - pk;
        if (was_down)
          b_left[py] = 1;
        else
          a_left[px] = 1;
        x = px;
        y = py;
      }
      return true;
    }
  }
  return false;
}

// At least how many elements any order-keeping match of `a` and `b` leaves over: those
// whose hash the other sequence lacks (equal elements hash alike), counted on sorted
// hashes. Far cheaper than the search it spares when a stretch changed throughout.
template <typename T, typename Hash>
std::size_t fewest_unmatched(std::span<const T> a, std::span<const T> b, const Hash& hash) {
  std::vector<std::uint64_t> ha(a.size()), hb(b.size());
  std::transform(a.begin(), a.end(), ha.begin(), hash);
  std::transform(b.begin(), b.end(), hb.begin(), hash);
  std::sort(ha.begin(), ha.end());
  std::sort(hb.begin(), hb.end());
  std::size_t common = 0;
  for (std::size_t i = 0, j = 0; i < ha.size() && j < hb.size();) {
    if (ha[i] < hb[j]) {
      ++i;
    } else if (hb[j] < ha[i]) {
      ++j;
    } else {
      ++common, ++i, ++j;
    }
  }
  return a.size() + b.size() - 2 * common;
}

// A whole pixel coordinate, held far inside int's range.
int pixel(float v) { return static_cast<int>(std::clamp(v, -1e7f, 1e7f)); }

// Boxes that cover the marked cells of a grid `columns` wide, row by row: each row's runs
// of marked cells, a run grown downwards while the row below holds the same run.
std::vector<PixelBox> cell_boxes(const std::vector<char>& cells, int columns, int rows) {
  std::vector<PixelBox> done, open;
  for (int r = 0; r < rows; ++r) {
    std::vector<PixelBox> runs;
    for (int c = 0; c < columns;) {
      if (!cells[static_cast<std::size_t>(r) * columns + c]) {
        ++c;
        continue;
      }
      const int start = c;
      while (c < columns && cells[static_cast<std::size_t>(r) * columns + c]) ++c;
      runs.push_back({start, r, c, r + 1});
    }
    std::vector<PixelBox> still;
    for (PixelBox& run : runs) {
      const auto above = std::find_if(open.begin(), open.end(), [&](const PixelBox& o) {
        return o.x0 == run.x0 && o.x1 == run.x1;
      });
      if (above != open.end()) {
        run.y0 = above->y0;
        open.erase(above);
      }
      still.push_back(run);
    }
    done.insert(done.end(), open.begin(), open.end());
    open = std::move(still);
  }
  done.insert(done.end(), open.begin(), open.end());
  return done;
}

// Joins boxes until at most `most` are left, each time the two whose union covers the
// fewest pixels neither covers.
void join_boxes(std::vector<PixelBox>& boxes, std::size_t most) {
  while (boxes.size() > most) {
    std::size_t bi = 0, bj = 1;
    long long best = std::numeric_limits<long long>::max();
    for (std::size_t i = 0; i < boxes.size(); ++i)
      for (std::size_t j = i + 1; j < boxes.size(); ++j) {
        const long long waste = boxes[i].union_with(boxes[j]).area() - boxes[i].area() - boxes[j].area();
        if (waste < best) {
          best = waste;
          bi = i;
          bj = j;
        }
      }
    boxes[bi] = boxes[bi].union_with(boxes[bj]);
    boxes.erase(boxes.begin() + static_cast<std::ptrdiff_t>(bj));
  }
}

}  // namespace

PixelBox PixelBox::intersect(const PixelBox& o) const {
  return {std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
}

PixelBox PixelBox::union_with(const PixelBox& o) const {
  if (o.empty()) return *this;
  if (empty()) return o;
  return {std::min(x0, o.x0), std::min(y0, o.y0), std::max(x1, o.x1), std::max(y1, o.y1)};
}

PixelBox scissor_box(Rect clip, float scale, int height) {
  // The renderer's own steps, in its floating-point order.
  const float x0 = clip.min.x * scale, y0 = clip.min.y * scale;
  const float x1 = clip.max.x * scale, y1 = clip.max.y * scale;
  if (x1 <= x0 || y1 <= y0) return {};
  const int x = pixel(x0), w = pixel(x1 - x0);
  const int y = pixel(static_cast<float>(height) - y1), h = pixel(y1 - y0);
  // y and h count rows from the bottom.
  return {x, height - y - h, x + w, height - y};
}

Rect clip_of_box(const PixelBox& box, float scale) {
  if (box.empty()) return {};
  // Each edge a quarter or half a pixel off the cut, far from where rounding could move it.
  return {{(static_cast<float>(box.x0) + 0.5f) / scale, (static_cast<float>(box.y0) - 0.75f) / scale},
          {(static_cast<float>(box.x1) + 0.75f) / scale, (static_cast<float>(box.y1) - 0.5f) / scale}};
}

void FrameDamage::texture_made(TextureId id) { ++serials_[id]; }

void FrameDamage::repaint_all() { shape_.reset(); }

std::vector<FrameDamage::Triangle> FrameDamage::triangles(const FrameOutput& frame,
                                                          std::vector<std::size_t>& ends) const {
  std::vector<Triangle> out;
  ends.clear();
  std::size_t indices = 0;
  for (const DrawList& list : frame.lists) indices += list.indices.size();
  out.reserve(indices / 3);
  const float s = frame.pixels_per_point;
  const PixelBox screen{0, 0, frame.width, frame.height};
  for (const DrawList& list : frame.lists) {
    for (const DrawCommand& cmd : list.commands) {
      const PixelBox clip = scissor_box(cmd.clip, s, frame.height).intersect(screen);
      if (clip.empty()) continue;
      const auto serial = serials_.find(cmd.texture);
      for (std::uint32_t i = 0; i + 2 < cmd.index_count; i += 3) {
        Triangle t;
        Rect bounds = Rect::nothing();
        for (std::uint32_t c = 0; c < 3; ++c) {
          t.corners[c] = list.vertices[list.indices[cmd.first_index + i + c]];
          bounds = bounds.union_with(Rect{t.corners[c].pos, t.corners[c].pos});
        }
        // A pixel is covered when its centre is: a pixel's margin beyond the corners' box.
        t.box = std::isfinite(bounds.min.x + bounds.min.y + bounds.max.x + bounds.max.y)
                    ? PixelBox{pixel(std::floor(bounds.min.x * s)) - 1, pixel(std::floor(bounds.min.y * s)) - 1,
                               pixel(std::ceil(bounds.max.x * s)) + 1, pixel(std::ceil(bounds.max.y * s)) + 1}
                          .intersect(clip)
                    : clip;
        if (t.box.empty()) continue;
        t.texture = cmd.texture;
        t.texture_serial = serial == serials_.end() ? 0 : serial->second;
        t.additive = cmd.additive;
        t.clip = clip;
        out.push_back(t);
      }
    }
    ends.push_back(out.size());
  }
  return out;
}

std::vector<PixelBox> FrameDamage::next(const FrameOutput& frame, Color32 fill) {
  const Shape shape{frame.width, frame.height, frame.pixels_per_point, fill};
  std::vector<std::string> owners;
  owners.reserve(frame.lists.size());
  for (const DrawList& list : frame.lists) owners.push_back(list.owner);
  std::vector<std::size_t> ends;
  std::vector<Triangle> now = triangles(frame, ends);
  const PixelBox screen{0, 0, frame.width, frame.height};
  const bool same_shape = shape_ == shape;
  shape_ = shape;
  std::vector<Triangle> before = std::exchange(last_, std::move(now));
  const std::vector<Triangle>& after = last_;
  const std::vector<std::size_t> before_ends = std::exchange(last_ends_, std::move(ends));
  const bool same_lists = owners == last_owners_;
  last_owners_ = std::move(owners);
  if (!same_shape) return screen.empty() ? std::vector<PixelBox>{} : std::vector<PixelBox>{screen};

  // Equal triangles hash alike.
  const auto hash_of = [](const Triangle& t) {
    std::uint64_t h = 1469598103934665603ull;
    const auto mix = [&](std::uint64_t v) { h = (h ^ v) * 1099511628211ull; };
    // + 0.0f: -0 and 0 are equal corners.
    const auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v + 0.0f); };
    for (const DrawVertex& c : t.corners) {
      mix(bits(c.pos.x));
      mix(bits(c.pos.y));
      mix(bits(c.uv.x));
      mix(bits(c.uv.y));
      mix(c.abgr);
    }
    mix(t.texture);
    mix(t.texture_serial);
    mix(t.additive ? 1u : 0u);
    for (const PixelBox& b : {t.clip, t.box})
      for (int v : {b.x0, b.y0, b.x1, b.y1}) mix(static_cast<std::uint32_t>(v));
    return h;
  };
  std::vector<char> a_left(before.size(), 0), b_left(after.size(), 0);
  const auto match = [&](std::size_t a0, std::size_t a1, std::size_t b0, std::size_t b1) {
    // What the two draw alike at their start and at their end needs no search.
    std::size_t head = 0;
    while (a0 + head < a1 && b0 + head < b1 && before[a0 + head] == after[b0 + head]) ++head;
    std::size_t tail = 0;
    while (a0 + head + tail < a1 && b0 + head + tail < b1 && before[a1 - 1 - tail] == after[b1 - 1 - tail]) ++tail;
    const std::span<const Triangle> a(before.data() + a0 + head, a1 - a0 - head - tail);
    const std::span<const Triangle> b(after.data() + b0 + head, b1 - b0 - head - tail);
    if (a.empty() && b.empty()) return;
    const std::span<char> a_marks = std::span(a_left).subspan(a0 + head, a.size());
    const std::span<char> b_marks = std::span(b_left).subspan(b0 + head, b.size());
    if (fewest_unmatched(a, b, hash_of) > kMostUnmatched || !mark_unmatched(a, b, kMostUnmatched, a_marks, b_marks)) {
      std::fill(a_marks.begin(), a_marks.end(), char{1});
      std::fill(b_marks.begin(), b_marks.end(), char{1});
    }
  };
  // The two frames are matched list by list when the same toolkit windows drew them in
  // the same order (a large change in one list then leaves the others' matches alone),
  // else as one sequence: either way the match keeps the drawing order.
  if (same_lists) {
    for (std::size_t l = 0; l < last_ends_.size(); ++l)
      match(l == 0 ? 0 : before_ends[l - 1], before_ends[l], l == 0 ? 0 : last_ends_[l - 1], last_ends_[l]);
  } else {
    match(0, before.size(), 0, after.size());
  }
  const std::span<const Triangle> a(before), b(after);
  if (std::find(a_left.begin(), a_left.end(), 1) == a_left.end() &&
      std::find(b_left.begin(), b_left.end(), 1) == b_left.end())
    return {};

  const int columns = (frame.width + kCell - 1) / kCell, rows = (frame.height + kCell - 1) / kCell;
  std::vector<char> cells(static_cast<std::size_t>(columns) * rows, 0);
  const auto mark = [&](const PixelBox& box) {
    for (int r = box.y0 / kCell; r <= (box.y1 - 1) / kCell; ++r)
      for (int c = box.x0 / kCell; c <= (box.x1 - 1) / kCell; ++c) cells[static_cast<std::size_t>(r) * columns + c] = 1;
  };
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a_left[i]) mark(a[i].box);
  for (std::size_t i = 0; i < b.size(); ++i)
    if (b_left[i]) mark(b[i].box);
  std::vector<PixelBox> boxes = cell_boxes(cells, columns, rows);
  join_boxes(boxes, kMaxBoxes);
  // Each box shrinks to what the changed triangles cover of it.
  for (PixelBox& box : boxes) {
    const PixelBox cells_box = PixelBox{box.x0 * kCell, box.y0 * kCell, box.x1 * kCell, box.y1 * kCell}.intersect(screen);
    PixelBox tight;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (a_left[i]) tight = tight.union_with(a[i].box.intersect(cells_box));
    for (std::size_t i = 0; i < b.size(); ++i)
      if (b_left[i]) tight = tight.union_with(b[i].box.intersect(cells_box));
    box = tight;
  }
  std::erase_if(boxes, [](const PixelBox& box) { return box.empty(); });
  return boxes;
}

}  // namespace talvane::ui::kit
