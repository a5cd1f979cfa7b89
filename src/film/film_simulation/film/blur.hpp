#pragma once
// The one Gaussian blur of the film and print models, and the multi-scale machinery built
// on it.
//
// A plane is a height x width grid of f32. Sources are views with any strides (a channel
// of an interleaved frame has column stride 3); scratch and output planes are owned
// Planes of the source's shape with contiguous rows. Below sigma 3 the blur is a
// normalised window of radius ceil(truncate x sigma); from sigma 3 on it is the recursive
// filter of Young and van Vliet, whose cost does not grow with sigma, in single precision
// up to sigma 8 and in double precision above. Borders reflect with the edge sample
// repeated.
//
// Every pass runs on the thread pool, one row (or one block of 16 columns) per task, and
// each output value is formed in a fixed order, so results do not depend on the number of
// threads. A Gaussian mixture (a few terms of weight and sigma) is evaluated either term
// by term at full resolution or, with the fast switch, by a rung plan: terms of sigma 8
// and more are blurred on box-mean decimated copies with the variance of the decimation
// charged against their sigma, then upsampled bilinearly and added up.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "film_simulation/core/gaussian_term.hpp"
#include "film_simulation/core/buffer_pool.hpp"
#include "image_processing/host_frame.hpp"

namespace talvane::film_simulation {

// A height x width view of f32 values with any strides (in values).
struct PlaneView {
  const float* data = nullptr;
  std::size_t height = 0;
  std::size_t width = 0;
  std::ptrdiff_t row_stride = 0;
  std::ptrdiff_t column_stride = 1;

  float at(std::size_t y, std::size_t x) const {
    return data[static_cast<std::ptrdiff_t>(y) * row_stride + static_cast<std::ptrdiff_t>(x) * column_stride];
  }
  static PlaneView of(const Plane& p) {
    return {p.values.data(), p.height, p.width, static_cast<std::ptrdiff_t>(p.width), 1};
  }
  // Channel c (0, 1, 2) of an interleaved frame.
  static PlaneView channel(const HostFrame& f, std::size_t c) {
    return {f.values().data() + c, f.height(), f.width(), static_cast<std::ptrdiff_t>(f.width() * 3), 3};
  }
};

// A height x width view of f32 values that a blur adds into, with any strides.
struct PlaneTarget {
  float* data = nullptr;
  std::size_t height = 0;
  std::size_t width = 0;
  std::ptrdiff_t row_stride = 0;
  std::ptrdiff_t column_stride = 1;

  float& at(std::size_t y, std::size_t x) const {
    return data[static_cast<std::ptrdiff_t>(y) * row_stride + static_cast<std::ptrdiff_t>(x) * column_stride];
  }
  static PlaneTarget of(Plane& p) {
    return {p.values.data(), p.height, p.width, static_cast<std::ptrdiff_t>(p.width), 1};
  }
  // Channel c (0, 1, 2) of an interleaved frame.
  static PlaneTarget channel(HostFrame& f, std::size_t c) {
    return {f.values().data() + c, f.height(), f.width(), static_cast<std::ptrdiff_t>(f.width() * 3), 3};
  }
};

// A zero-filled plane.
Plane zero_plane(std::size_t height, std::size_t width);

// The index that position p of a line of n samples reads: p mod 2n folded back, so that
// -1 reads 0 and n reads n - 1.
std::int32_t reflect(std::int32_t position, std::int32_t length);

// `out` becomes the blur of `source` (an exact copy for sigma <= 0); `temp` is scratch
// for the windowed path. Both must have the source's shape ("Temp buffer size mismatch",
// "Output buffer size mismatch" end the program otherwise).
void blur_into(const PlaneView& source, Plane& temp, Plane& out, float sigma, float truncate);

// The sigma from which blur_into runs the recursive filter.
inline constexpr float RECURSIVE_BLUR_FROM = 3.0f;

// blur_into's windowed path (0 < sigma < RECURSIVE_BLUR_FROM) into a target of the
// source's shape with any strides, which may hold the source itself: the rows pass reads
// the whole source into `temp` before the target is written.
void blur_windowed_into(const PlaneView& source, Plane& temp, const PlaneTarget& out, float sigma, float truncate);
// The recursive filter's coefficients (b, a1, a2, a3) at sigma: each sweep computes
// y = ((b x + a1 y1) + a2 y2) + a3 y3 over the three results before it.
std::array<double, 4> recursive_gaussian_coefficients(float sigma);

// out += weight x the blur of `source` with truncate 4 (weight x source for sigma <= 0).
// `window_temp` serves the windowed path, `recursive_temp` the recursive one.
void blur_accumulate(const PlaneView& source, Plane& window_temp, Plane& recursive_temp, Plane& out, float sigma,
                     float weight);

// Element-wise passes over equally long value runs (planes or interleaved frames).
void add_scaled(std::span<const float> source, std::span<float> out, float weight);  // out += weight x source
void mix_into(std::span<const float> source, std::span<float> out, float p);  // out = source x p + out x (1 - p)
void add_then_scale(std::span<const float> source, std::span<float> out, float f, float g);  // out = (out + source x f) x g
void exp10_in_place(std::span<float> values);  // x becomes 10^x
void log10_in_place(std::span<float> values);  // x becomes log10(max(x, 0) + 1e-10)
// The two mixes on channel c of an interleaved frame, with a plane of the frame's size as
// the source.
void mix_into_channel(const Plane& source, HostFrame& frame, std::size_t c, float p);
void add_then_scale_channel(const Plane& source, HostFrame& frame, std::size_t c, float f, float g);

// Tail mixtures: one wide lobe of size s as a few Gaussians; a lobe carrying share w
// becomes, pair by pair, the terms (w x weight, s x sigma_multiplier).
struct TailPair {
  float weight;
  float sigma_multiplier;
};
inline constexpr std::array<TailPair, 2> TAIL_TERMS_FAST{{{0.6235f, 0.9401f}, {0.3765f, 2.5177f}}};
inline constexpr std::array<TailPair, 3> TAIL_TERMS_FULL{{{0.1633f, 0.5360f}, {0.6496f, 1.5236f}, {0.1870f, 2.7684f}}};

// A group of terms blurred on one grid, coarser than the previous rung's by
// relative_factor and than the full resolution by cumulative_factor; its terms' sigmas
// are residuals in pixels of that grid.
template <class Term>
struct RungOf {
  std::vector<Term> terms;
  std::uint64_t relative_factor = 1;
  std::uint64_t cumulative_factor = 1;
};

// Rung 0 (full resolution, factor 1) first; later rungs have relative factor 2 or more.
template <class Term>
struct RungPlanOf {
  std::vector<RungOf<Term>> rungs;
};
using Rung = RungOf<GaussianTerm>;
using RungPlan = RungPlanOf<GaussianTerm>;

// The bookkeeping of a plan, fed the terms' sigmas in ascending order: below 8 a term
// stays in rung 0 unchanged; otherwise, with F the last rung's cumulative factor, a
// factor floor(sigma / 3) / F of 2 or more opens a rung, whose variance is the previous
// one's plus F²·h²/4, and the term joins the last rung with the residual sigma
// sqrt(max(sigma² − V, 0)) / F_last, in pixels of that grid.
class RungLadder {
 public:
  struct Place {
    std::size_t rung = 0;
    float sigma = 0.0f;
  };
  Place place(float sigma);
  std::size_t rungs() const { return factors_.size(); }
  std::uint64_t relative_factor(std::size_t rung) const { return factors_[rung].first; }
  std::uint64_t cumulative_factor(std::size_t rung) const { return factors_[rung].second; }

 private:
  std::vector<std::pair<std::uint64_t, std::uint64_t>> factors_{{1, 1}};
  std::vector<float> variances_{0.0f};  // pixels² of the full resolution, one per rung
};

// Orders floats as their total order: -NaN, -inf, ..., -0, +0, ..., +inf, +NaN.
std::int32_t total_order_key(float f);

// The plan of any term with a `sigma`: the terms `is_zero` refuses are left out, the rest
// sorted by sigma (stable, total order) and placed by RungLadder.
template <class Term, class IsZero>
RungPlanOf<Term> plan_rungs_of(std::span<const Term> terms, IsZero is_zero) {
  std::vector<Term> sorted;
  for (const Term& t : terms)
    if (!is_zero(t)) sorted.push_back(t);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Term& l, const Term& r) { return total_order_key(l.sigma) < total_order_key(r.sigma); });
  RungLadder ladder;
  RungPlanOf<Term> plan;
  plan.rungs.push_back({});
  for (Term t : sorted) {
    const RungLadder::Place at = ladder.place(t.sigma);
    while (plan.rungs.size() < ladder.rungs()) {
      const std::size_t k = plan.rungs.size();
      plan.rungs.push_back({{}, ladder.relative_factor(k), ladder.cumulative_factor(k)});
    }
    t.sigma = at.sigma;
    plan.rungs[at.rung].terms.push_back(t);
  }
  return plan;
}

// Zero-weight terms (a NaN weight is not zero) are left out; the rest are placed as
// RungLadder says.
RungPlan plan_rungs(std::span<const GaussianTerm> terms);

// The cumulative factor of the coarsest rung of plan_rungs(terms); 1 without a coarse rung.
std::uint32_t rung_grid(std::span<const GaussianTerm> terms);

// ceil(height / factor) x ceil(width / factor) means of factor x factor boxes (partial at
// the right and bottom edges).
Plane box_decimate(const Plane& plane, std::uint64_t factor);

// fine += the bilinear upsampling of `coarse`, whose samples sit at the centres of the
// boxes that box_decimate(., factor) averaged from a plane of fine's size.
void upsample_accumulate(const Plane& coarse, Plane& fine, std::uint64_t factor);
void upsample_accumulate(const Plane& coarse, const PlaneTarget& fine, std::uint64_t factor);

// Three planes of the pool's frame size, lent to one effect of one render: a is the
// window temp of blur_accumulate, b its recursive temp, c the copy of the input being
// blurred. The fast switch selects the rung plan. Dropping the planes gives a, b and c
// back to the pool in that order.
class ScratchPlanes {
 public:
  // Takes up to three of the pool's returned planes, the most recently returned first,
  // and allocates zero-filled ones for the rest.
  ScratchPlanes(BufferPool& pool, bool fast);
  ~ScratchPlanes();
  ScratchPlanes(const ScratchPlanes&) = delete;
  ScratchPlanes& operator=(const ScratchPlanes&) = delete;

  // The pool the planes came from, for further planes of the same frame size.
  BufferPool& pool() const { return pool_; }

  Plane a;
  Plane b;
  Plane c;
  bool fast;

 private:
  BufferPool& pool_;
};

ScratchPlanes take_scratch_planes(BufferPool& pool, bool fast);

// out = sum over the terms of weight x Gaussian(input, sigma): through the rung plan when
// the scratch's fast switch is on, term by term at full resolution otherwise. Out and the
// scratch planes have the input's shape.
void accumulate_rungs(const PlaneView& input, std::span<const GaussianTerm> terms, Plane& out,
                      ScratchPlanes& scratch);

// `target` becomes the mixture of itself, with the values accumulate_rungs gives. It
// borrows planes of the target's shape from `pool`: the copy of the target, which the
// last full-resolution term blurs in place, and a second one only for each kind of
// full-resolution term (windowed, recursive) that must leave the copy as it is.
void blur_mixture_in_place(const PlaneTarget& target, std::span<const GaussianTerm> terms, bool fast,
                           BufferPool& pool);
// The same for a whole plane, which borrows nothing when the mixture has a single
// full-resolution term and it is recursive: the plane is blurred where it is.
void blur_mixture_in_place(Plane& plane, std::span<const GaussianTerm> terms, bool fast, BufferPool& pool);

// A plane's mixture (blur_mixture_in_place's values) for a reader that takes it row by
// row: with a single full-resolution term that is recursive, the plane keeps that term's
// blur and each row of the mixture is formed with the coarse rungs as it is read, so
// that the mixture is never written back; any other mixture is blurred in place and
// read as it stands. A row of the plane may be changed once it has been read, the
// others not while rows are read.
class SpreadRows;

// A plane about to be written row by row and then spread as SpreadRows spreads it. With
// the single recursive term in single precision, each run of rows, once written, gives its
// share of the first coarse grid and runs the term's pass along the rows while it is at
// hand; otherwise nothing happens before the spread.
class SpreadSource {
 public:
  SpreadSource(Plane& plane, std::span<const GaussianTerm> terms, bool fast);
  ~SpreadSource();
  SpreadSource(SpreadSource&&) noexcept;
  SpreadSource(const SpreadSource&) = delete;
  SpreadSource& operator=(const SpreadSource&) = delete;

  // The rows of one task, a multiple of the first coarse grid's factor: the plane's rows
  // are written in tasks that start at multiples of it.
  std::size_t task_rows() const { return task_rows_; }
  // Rows first .. first + count have been written; within a task, runs come in order.
  void rows_written(std::size_t first, std::size_t count);

 private:
  friend class SpreadRows;
  struct Streamed;
  Plane* plane_;
  std::vector<GaussianTerm> terms_;
  bool fast_;
  std::size_t task_rows_ = 32;
  std::unique_ptr<Streamed> streamed_;  // none when nothing runs before the spread
};

class SpreadRows {
 public:
  SpreadRows(Plane& plane, std::span<const GaussianTerm> terms, bool fast, BufferPool& pool);
  // The spread of a source whose rows have all been written.
  SpreadRows(SpreadSource&& source, BufferPool& pool);
  ~SpreadRows();
  SpreadRows(const SpreadRows&) = delete;
  SpreadRows& operator=(const SpreadRows&) = delete;

  // Reads rows for one task, in any order (in order costs least).
  class Reader {
   public:
    explicit Reader(const SpreadRows& spread);
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    // Row y of the mixture, valid until the next call.
    const float* row(std::size_t y);

   private:
    struct State;
    const SpreadRows& spread_;
    std::unique_ptr<State> state_;
  };

 private:
  struct Deferred;
  void spread(Plane& plane, std::span<const GaussianTerm> terms, bool fast, BufferPool& pool);
  const Plane& plane_;
  std::unique_ptr<Deferred> deferred_;  // none when the plane holds the mixture
};

}  // namespace talvane::film_simulation
