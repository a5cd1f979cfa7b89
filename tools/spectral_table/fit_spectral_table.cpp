// Data tool: fits the spectral upsampling table irradiance_xy_tc.npy.
//
//   talvane_fit_spectral_table [--threads N] OUT.npy
//
// The table has 192 x 192 nodes over the tc square (tcx = (1 - x)^2, tcy = y / (1 - x)),
// node (i, j) at tcx = i / 191, tcy = j / 191, and holds for each node a spectrum of 81
// samples from 380 to 780 nm in steps of 5 nm, stored as little-endian half precision.
//
// Each spectrum is s = exp(f), so it is positive. f minimises
//   |w (A s - T) / K|^2 + lambda2 |D2 f|^2 + lambda1 |D1 f|^2 + beta |max(0, f - ln cap)|^2
// where A holds the CIE 1931 2-degree colour-matching functions (rows x, y, z), T = K (x, y,
// 1 - x - y) is the node's chromaticity at the sum X + Y + Z = K, and D1, D2 are the first
// and second differences along the wavelength grid. The second-difference term makes the
// spectra smooth in log space; the first-difference term keeps the tails flat where the
// colour-matching functions no longer see them; the last term bounds the values softly, so
// that the deep red and violet corners, which only huge values beyond 700 nm or below 400 nm
// would reach, are approached as far as bounded spectra go. Inside the locus the fit reaches
// the node's chromaticity closely; toward the locus the smoothness wins and the spectra stay
// broader than the locus would need. A node outside the locus holds the spectrum fitted for
// the point where the ray from the D65 white through the node meets the locus, so the table
// continues across the boundary. Values below a floor are raised to it: they carry no weight
// and would lose their precision (or become zero) in half precision.
//
// Fitting is Levenberg-Marquardt per node, warm-started from a neighbour: first along the
// column through the white point, then along every row outward from that column. Each row
// depends only on its seed, so the output is the same for any number of threads.
//
// The colour-matching functions are the program's own table, data/cmf/cie1931_2deg_5nm.inc.
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>

#include <Eigen/Dense>
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "util/half.hpp"

namespace {

// The wavelength grid: 81 samples from 380 nm in steps of 5 nm.
constexpr int kBands = 81;
// Nodes per axis of the tc square.
constexpr int kNodes = 192;

// Fit constants (see the top of the file): K, w, lambda2, lambda1, cap and beta. The
// weight sets how closely interior nodes are met against how smooth the spectra near the
// locus stay; the cap and the sum set the range of the values.
constexpr double kSum = 22.0;
constexpr double kWeight = 100.0;
constexpr double kLambda2 = 1.0;
constexpr double kLambda1 = 0.01;
constexpr double kCap = 16.0;
constexpr double kBarrier = 100.0;
// The smallest stored value.
constexpr double kFloor = 2e-6;

// Compression centre of the table's users; also the centre of the filler rays.
constexpr double kWhiteX = 0.3127;
constexpr double kWhiteY = 0.3290;

using Vec = Eigen::Matrix<double, kBands, 1>;
using Mat = Eigen::Matrix<double, kBands, kBands>;
using Cmf = Eigen::Matrix<double, 3, kBands>;

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "talvane_fit_spectral_table: %s\n", message.c_str());
  std::exit(1);
}

// The CIE 1931 2-degree observer as the program compiles it in (data/cmf/README.md).
constexpr double CIE1931_2DEG[] = {
#include "../../data/cmf/cie1931_2deg_5nm.inc"
};
static_assert(std::size(CIE1931_2DEG) == kBands * 3, "the colour-matching table has 81 rows of 3");

Cmf cie1931_cmfs() {
  Cmf cmf;
  for (int k = 0; k < kBands; ++k)
    for (int c = 0; c < 3; ++c) cmf(c, k) = CIE1931_2DEG[3 * k + c];
  return cmf;
}

struct Xy {
  double x, y;
};

Xy chromaticity(const Eigen::Vector3d& xyz) {
  const double sum = xyz.sum();
  return {xyz(0) / sum, xyz(1) / sum};
}

// The spectral locus as a closed polygon: one vertex per grid wavelength, closed by the
// purple line from 780 nm back to 380 nm.
struct Locus {
  std::vector<Xy> vertices;

  explicit Locus(const Cmf& cmf) {
    for (int k = 0; k < kBands; ++k) vertices.push_back(chromaticity(cmf.col(k)));
  }

  bool contains(Xy p) const {
    bool inside = false;
    const std::size_t n = vertices.size();
    for (std::size_t a = 0, b = n - 1; a < n; b = a++) {
      const Xy& pa = vertices[a];
      const Xy& pb = vertices[b];
      if ((pa.y > p.y) != (pb.y > p.y) && p.x < (pb.x - pa.x) * (p.y - pa.y) / (pb.y - pa.y) + pa.x)
        inside = !inside;
    }
    return inside;
  }

  // Where the ray from `centre` through `p` first meets the polygon.
  Xy boundary_toward(Xy centre, Xy p) const {
    const double dx = p.x - centre.x, dy = p.y - centre.y;
    const double dist = std::hypot(dx, dy);
    const double ux = dx / dist, uy = dy / dist;
    double nearest = std::numeric_limits<double>::infinity();
    const std::size_t n = vertices.size();
    for (std::size_t a = 0; a < n; ++a) {
      const Xy& pa = vertices[a];
      const Xy& pb = vertices[(a + 1) % n];
      const double ex = pb.x - pa.x, ey = pb.y - pa.y;
      const double h = ux * ey - uy * ex;
      if (std::abs(h) < 1e-15) continue;
      const double cx = centre.x - pa.x, cy = centre.y - pa.y;
      const double t = (ex * cy - ey * cx) / h;
      const double s = (ux * cy - uy * cx) / h;
      if (t > 0 && s >= 0 && s <= 1) nearest = std::min(nearest, t);
    }
    if (!std::isfinite(nearest)) return p;
    return {centre.x + ux * nearest, centre.y + uy * nearest};
  }
};

Xy node_xy(int i, int j) {
  const double r = std::sqrt(static_cast<double>(i) / (kNodes - 1));
  return {1.0 - r, static_cast<double>(j) / (kNodes - 1) * r};
}

class Fitter {
 public:
  explicit Fitter(const Cmf& cmf) : cmf_(cmf) {
    Eigen::Matrix<double, kBands - 2, kBands> d2 = Eigen::Matrix<double, kBands - 2, kBands>::Zero();
    for (int k = 0; k + 2 < kBands; ++k) {
      d2(k, k) = 1;
      d2(k, k + 1) = -2;
      d2(k, k + 2) = 1;
    }
    Eigen::Matrix<double, kBands - 1, kBands> d1 = Eigen::Matrix<double, kBands - 1, kBands>::Zero();
    for (int k = 0; k + 1 < kBands; ++k) {
      d1(k, k) = -1;
      d1(k, k + 1) = 1;
    }
    penalty_ = kLambda2 * d2.transpose() * d2 + kLambda1 * d1.transpose() * d1;
  }

  // The flat spectrum at the target sum: the start of the first fit.
  Vec flat() const { return Vec::Constant(std::log(kSum / cmf_.sum())); }

  // Fits the log spectrum of chromaticity `target`, starting from `f`.
  Vec fit(Xy target, Vec f) const {
    const Eigen::Vector3d t = kSum * Eigen::Vector3d(target.x, target.y, 1.0 - target.x - target.y);
    double mu = 1e-3;
    double c = cost(f, t);
    for (int iteration = 0; iteration < 400; ++iteration) {
      const Vec s = f.array().exp();
      const Eigen::Vector3d r = (kWeight / kSum) * (cmf_ * s - t);
      const Eigen::Matrix<double, 3, kBands> jacobian =
          (kWeight / kSum) * (cmf_.array().rowwise() * s.transpose().array()).matrix();
      Mat normal = jacobian.transpose() * jacobian + penalty_;
      Vec gradient = jacobian.transpose() * r + penalty_ * f;
      for (int k = 0; k < kBands; ++k) {
        const double over = f(k) - log_cap_;
        if (over <= 0) continue;
        normal(k, k) += kBarrier;
        gradient(k) += kBarrier * over;
      }
      bool accepted = false;
      for (int attempt = 0; attempt < 30 && !accepted; ++attempt) {
        Mat damped = normal;
        damped.diagonal().array() += mu;
        const Vec step = -damped.ldlt().solve(gradient);
        const Vec next = f + step;
        const double next_cost = cost(next, t);
        if (!(std::isfinite(next_cost) && next_cost <= c)) {
          mu *= 4;
          continue;
        }
        const bool converged = step.cwiseAbs().maxCoeff() < 1e-10 || c - next_cost <= 1e-15 * c;
        f = next;
        c = next_cost;
        accepted = true;
        mu = std::max(mu / 3, 1e-12);
        if (converged) return f;
      }
      if (!accepted) return f;
    }
    return f;
  }

 private:
  double cost(const Vec& f, const Eigen::Vector3d& t) const {
    const Vec s = f.array().exp();
    const Eigen::Vector3d r = (kWeight / kSum) * (cmf_ * s - t);
    double over_cap = 0;
    for (int k = 0; k < kBands; ++k) {
      const double over = f(k) - log_cap_;
      if (over > 0) over_cap += over * over;
    }
    return r.squaredNorm() + f.dot(penalty_ * f) + kBarrier * over_cap;
  }

  Cmf cmf_;
  Mat penalty_;
  double log_cap_ = std::log(kCap);
};

void write_npy(const std::filesystem::path& path, const std::vector<std::uint16_t>& halves) {
  std::string header = "{'descr': '<f2', 'fortran_order': False, 'shape': (192, 192, 81), }";
  const std::size_t total = 128;  // magic, version and length take 10 bytes; 64-byte aligned
  header.append(total - 10 - header.size() - 1, ' ');
  header += '\n';
  std::string bytes = "\x93NUMPY";
  bytes += '\x01';
  bytes += '\x00';
  bytes += static_cast<char>(header.size() & 0xff);
  bytes += static_cast<char>(header.size() >> 8);
  bytes += header;
  for (std::uint16_t h : halves) {
    bytes += static_cast<char>(h & 0xff);
    bytes += static_cast<char>(h >> 8);
  }
  const std::filesystem::path temporary = path.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) die("cannot write " + temporary.string());
  }
  std::filesystem::rename(temporary, path);
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<int> threads;
  std::string out_path;
  for (int a = 1; a < argc; ++a) {
    const std::string arg = argv[a];
    if (arg == "--threads" && a + 1 < argc) {
      threads = std::atoi(argv[++a]);
      if (*threads < 1) die("--threads needs a positive count");
    } else if (!arg.empty() && arg[0] != '-' && out_path.empty()) {
      out_path = arg;
    } else {
      die("usage: talvane_fit_spectral_table [--threads N] OUT.npy");
    }
  }
  if (out_path.empty()) die("usage: talvane_fit_spectral_table [--threads N] OUT.npy");

  std::optional<tbb::global_control> limit;
  if (threads) limit.emplace(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(*threads));
  const int thread_count =
      static_cast<int>(tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism));

  const Cmf cmf = cie1931_cmfs();
  const Locus locus(cmf);
  const Fitter fitter(cmf);
  const Xy white{kWhiteX, kWhiteY};

  // Every node's fit target: its own chromaticity inside the locus, the locus point on the
  // ray from the white outside it.
  std::vector<Xy> targets(kNodes * kNodes);
  std::vector<char> interior(kNodes * kNodes);
  for (int i = 0; i < kNodes; ++i) {
    for (int j = 0; j < kNodes; ++j) {
      const Xy p = node_xy(i, j);
      const bool inside = locus.contains(p);
      interior[i * kNodes + j] = inside;
      targets[i * kNodes + j] = inside ? p : locus.boundary_toward(white, p);
    }
  }

  const auto started = std::chrono::steady_clock::now();
  std::vector<Vec> logs(kNodes * kNodes);
  const double tcx_white = (1 - white.x) * (1 - white.x);
  const double tcy_white = white.y / (1 - white.x);
  const int seed_i = static_cast<int>(std::lround(tcx_white * (kNodes - 1)));
  const int seed_j = static_cast<int>(std::lround(tcy_white * (kNodes - 1)));
  auto at = [&](int i, int j) -> Vec& { return logs[i * kNodes + j]; };
  auto target = [&](int i, int j) { return targets[i * kNodes + j]; };

  at(seed_i, seed_j) = fitter.fit(target(seed_i, seed_j), fitter.flat());
  for (int i = seed_i + 1; i < kNodes; ++i) at(i, seed_j) = fitter.fit(target(i, seed_j), at(i - 1, seed_j));
  for (int i = seed_i - 1; i >= 0; --i) at(i, seed_j) = fitter.fit(target(i, seed_j), at(i + 1, seed_j));
  tbb::parallel_for(0, kNodes, [&](int i) {
    for (int j = seed_j + 1; j < kNodes; ++j) at(i, j) = fitter.fit(target(i, j), at(i, j - 1));
    for (int j = seed_j - 1; j >= 0; --j) at(i, j) = fitter.fit(target(i, j), at(i, j + 1));
  });
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  // Store, then measure what was stored.
  std::vector<std::uint16_t> halves(static_cast<std::size_t>(kNodes) * kNodes * kBands);
  double value_min = INFINITY, value_max = -INFINITY, sum_min = INFINITY, sum_max = -INFINITY;
  double worst = 0, total = 0;
  long interior_count = 0, within = 0;
  int worst_i = 0, worst_j = 0;
  for (int i = 0; i < kNodes; ++i) {
    for (int j = 0; j < kNodes; ++j) {
      const std::size_t node = static_cast<std::size_t>(i) * kNodes + j;
      Vec stored;
      for (int k = 0; k < kBands; ++k) {
        const double value = std::max(std::exp(logs[node](k)), kFloor);
        const std::uint16_t half = talvane::float_to_half_bits(static_cast<float>(value));
        halves[node * kBands + k] = half;
        stored(k) = talvane::half_bits_to_float(half);
        if (!(std::isfinite(stored(k)) && stored(k) > 0))
          die("node " + std::to_string(i) + ", " + std::to_string(j) + " holds a value that is not positive and finite");
        value_min = std::min(value_min, stored(k));
        value_max = std::max(value_max, stored(k));
      }
      const Eigen::Vector3d xyz = cmf * stored;
      sum_min = std::min(sum_min, xyz.sum());
      sum_max = std::max(sum_max, xyz.sum());
      if (!interior[node]) continue;
      const Xy got = chromaticity(xyz);
      const Xy want = node_xy(i, j);
      const double error = std::max(std::abs(got.x - want.x), std::abs(got.y - want.y));
      ++interior_count;
      total += error;
      if (error <= 0.005) ++within;
      if (error > worst) {
        worst = error;
        worst_i = i;
        worst_j = j;
      }
    }
  }
  write_npy(out_path, halves);

  const Xy worst_xy = node_xy(worst_i, worst_j);
  std::printf("interior nodes (inside the spectral locus): %ld of %d\n", interior_count, kNodes * kNodes);
  std::printf("chromaticity error over interior nodes, max(|dx|, |dy|): largest %.5f (node %d, %d: x %.4f, y %.4f), mean %.6f\n",
              worst, worst_i, worst_j, worst_xy.x, worst_xy.y, total / static_cast<double>(interior_count));
  std::printf("interior nodes within 0.005: %.2f %%\n", 100.0 * static_cast<double>(within) / static_cast<double>(interior_count));
  std::printf("values: %.3g to %.4g\n", value_min, value_max);
  std::printf("X+Y+Z: %.3f to %.3f\n", sum_min, sum_max);
  std::printf("fit time: %.1f s on %d threads\n", seconds, thread_count);
  std::printf("wrote %s\n", out_path.c_str());
  return 0;
}
