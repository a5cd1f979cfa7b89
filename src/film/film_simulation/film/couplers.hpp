#pragma once
// DIR couplers: where a layer develops density it releases an inhibitor that spreads a
// little through the film and holds back development in the same layer and the other
// two. Used between the two density passes of the film density stage:
//   CouplerMatrix::for_profile(film).scaled(same, inter)  how strongly layer i inhibits j
//   DirModel(...)             the release parameters, with Langmuir saturation
//   dir_corrected_curves      curves that make a uniform area develop to the stock's own
//                             curve, so only changes of the inhibitor across the picture
//                             move densities
//   diffuse_inhibitor         releases from the first-pass densities, spreads, receives
//                             and returns the log exposure less the received inhibitor
// Matrices are [donor][receiver], in density units per unit released.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "film_data/profile.hpp"
#include "film_data/profile_data.hpp"
#include "film_simulation/film/blur.hpp"
#include "film_simulation/film/density.hpp"
#include "image_processing/host_frame.hpp"

namespace talvane::film_simulation {

using Matrix3 = std::array<std::array<float, 3>, 3>;

struct CouplerMatrix {
  Matrix3 matrix{};

  // The built-in matrix of a film: three named reversal films, other reversal films,
  // cine negatives rated under tungsten (a reference illuminant beginning with T or t),
  // other cine negatives, and still negatives.
  static CouplerMatrix for_profile(const film_data::Profile& film);

  // The diagonal times `same_layer`, the six other entries times `inter_layer`.
  Matrix3 scaled(float same_layer, float inter_layer) const;
};

// x (1 + a r) / (1 + a x): passes through 0 and (r, r) and tends to 1/a + r; a = 0 is the
// identity with no branch.
struct Langmuir {
  static float apply(float x, float a, float r) { return x * (1.0f + a * r) / (1.0f + a * x); }
};

// The prepared release model, read-only once built. A negative film releases
// Langmuir(density) per donor and subtracts what it receives unchanged; a positive film
// releases its silver (maximum density less density) linearly and saturates on the
// receiving side. Each donor's release is counted in units of its own maximum density,
// so the matrix says how far a fully developed layer holds back each receiver.
struct DirModel {
  // A corrected curve may be at most this many times steeper than the stock's own.
  static constexpr float kMaxSteepening = 4.0f;

  // `matrix` is the scaled matrix; its donor row i is multiplied by ratios[i] x amount,
  // which the knees and references never see, and by 1 / max density. Where a receiver's
  // inhibitor would fold its shifted axis back or make its corrected curve more than
  // kMaxSteepening times steeper than the stock's, that receiver's column is scaled down
  // just enough (`receiver_scale`), and the log says so once per model.
  DirModel(const Matrix3& matrix, const film_data::Array2D& density_curves, std::span<const float> log_exposure,
           bool positive, const std::array<float, 3>& saturations, const std::array<float, 3>& ratios, float amount);

  bool positive = false;
  std::array<float, 3> max_density{};       // per layer; the silver offset of a positive film
  std::array<float, 3> donor_knee{};        // negative film: 1 / (saturation x max density), or 0
  std::array<float, 3> donor_reference{};   // negative film: max density / 2, or 0
  std::array<float, 3> receiver_knee{};     // positive film: 1 / (saturation x full inhibitor), or 0
  std::array<float, 3> receiver_reference{};  // positive film: full inhibitor / 2, or 0
  Matrix3 matrix{};                         // donor rows scaled by ratio, amount and 1 / max density
  std::array<float, 3> receiver_scale{1.0f, 1.0f, 1.0f};  // what the steepening bound left of each column
};

// The undiffused inhibitor each receiver gets from one pixel's three densities.
std::array<float, 3> dir_release(const DirModel& model, const std::array<float, 3>& density);

// The model as the device passes read it (film_simulation/core/device.hpp): a
// negative film releases Langmuir(density), silver offset 0 and sign +1; a reversal film
// releases its silver, maximum density less density (offset the maximum, sign -1, no
// donor saturation), and saturates on the receiving side.
struct DirConstants;
DirConstants dir_constants(const DirModel& model);

// Per channel, the measured samples' exposures moved by the inhibitor a uniform field of
// their densities receives, x - inhibitor(C(x)), with the densities they carry: the pairs
// dir_corrected_curves reads back onto the axis. Unmeasured (NaN) samples are left out.
struct ShiftedAxis {
  std::array<std::vector<float>, 3> exposure;  // the moved axis
  std::array<std::vector<float>, 3> stock;     // the unmoved exposure of each pair
  std::array<std::vector<float>, 3> density;
};
ShiftedAxis dir_shifted_axis(const film_data::Array2D& density_curves, std::span<const float> log_exposure,
                             const DirModel& model);

// Curves C' over the same axis with C'(x - inhibitor(C(x))) = C(x): each measured pair
// (x, D) moves to the exposure that, less the inhibitor a uniform field of density D
// receives, gives x, and the moved pairs are read back onto the axis.
film_data::Array2D dir_corrected_curves(const film_data::Array2D& density_curves, std::span<const float> log_exposure,
                                        const DirModel& model);

// Piecewise-linear read by linear scan: the first segment that brackets q wins, so a
// shifted axis that folds back reads its first bracketing segment. The end values hold
// outside the axis; 0 without points; the last value when no segment brackets q.
float invert_curve_read(std::span<const float> xs, std::span<const float> ys, float q);

// Which tail mixture spreads the inhibitor's wide lobe, or none at all.
enum class TailShape : std::uint8_t { Fast = 0, Full = 1, None = 2 };

// How the inhibitor spreads: a core Gaussian carrying 1 - tail_weight and a tail lobe
// carrying tail_weight, both sizes in pixels.
struct InhibitorDiffusion {
  float core = 0.0f;
  float tail = 0.0f;
  float tail_weight = 0.0f;
  TailShape shape = TailShape::Full;
};

// The mixture: the core term, then the tail's terms in table order, sigmas at least
// 1e-6, zero weights left out. Empty when nothing spreads (shape None, or a core that is
// not above 0).
std::vector<GaussianTerm> inhibitor_terms(const InhibitorDiffusion& diffusion);

// The log exposure less the inhibitor released from the first-pass densities, spread by
// inhibitor_terms through the scratch planes (term by term, or by the rung plan with
// their fast switch) and, for a positive film, saturated on the receiving side. All
// frames have one shape, which is the shape of the scratch planes.
HostFrame diffuse_inhibitor(const HostFrame& log_exposure, const HostFrame& first_pass_density, const DirModel& model,
                            const InhibitorDiffusion& diffusion, ScratchPlanes& planes);
// The same, computed in the storage of the first-pass densities.
HostFrame diffuse_inhibitor(const HostFrame& log_exposure, HostFrame&& first_pass_density, const DirModel& model,
                            const InhibitorDiffusion& diffusion, ScratchPlanes& planes);
// The same with the spread's planes borrowed from `pool` only as they are needed
// (blur_mixture_in_place); `fast` selects the rung plan.
HostFrame diffuse_inhibitor(const HostFrame& log_exposure, HostFrame&& first_pass_density, const DirModel& model,
                            const InhibitorDiffusion& diffusion, bool fast, BufferPool& pool);

// The three channels of a frame as planes of its shape.
using FramePlanes = std::array<Plane, 3>;

// The film density stage's couplers in three passes with the values of a first density
// pass, diffuse_inhibitor and a second density pass, the inhibitor held as planes:
//   release_from_log_exposure  `released` becomes the release of the densities that
//                              `curves` give the log exposure; with `exposure`, each
//                              row of the log exposure is formed from it first (the
//                              log exposure may be the exposure's own storage)
//   spread_inhibitor           each channel through inhibitor_terms, in place
//   develop_inhibited          the log exposure becomes the read of `corrected` at itself
//                              less what it received (saturated for a positive film)
void release_from_log_exposure(HostFrame& log_exposure, FramePlanes& released, const DensityCurves& curves,
                               const DirModel& model, const HostFrame* exposure = nullptr);
void spread_inhibitor(FramePlanes& released, const InhibitorDiffusion& diffusion, bool fast, BufferPool& pool);
void spread_inhibitor(HostFrame& released, const InhibitorDiffusion& diffusion, bool fast, BufferPool& pool);
void develop_inhibited(HostFrame& log_exposure, const FramePlanes& field, const DensityCurves& corrected,
                       const DirModel& model);
// The three passes with two planes of the frame's shape in place of three: the first two
// channels are released and spread, then the third is released again from the log
// exposure into the first plane row by row as the first two develop, and spread and
// developed last. The densities are those of the three passes.
void develop_with_couplers(HostFrame& log_exposure, std::array<Plane, 2>& planes, const DensityCurves& curves,
                           const DensityCurves& corrected, const DirModel& model, const InhibitorDiffusion& diffusion,
                           bool fast, BufferPool& pool, const HostFrame* exposure = nullptr);

}  // namespace talvane::film_simulation
