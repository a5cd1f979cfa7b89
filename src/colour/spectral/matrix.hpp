#pragma once
// Three-component colours and 3 x 3 matrices in single precision. Products sum their
// terms left to right (row · column), so results do not depend on the compiler.
#include <array>

namespace talvane::spectral {

using Vec3 = std::array<float, 3>;
using Mat3 = std::array<Vec3, 3>;  // rows

// A chromaticity pair of CIE 1931 (x, y).
struct Chromaticity {
  float x = 0.0f;
  float y = 0.0f;
  friend bool operator==(const Chromaticity&, const Chromaticity&) = default;
};

constexpr Vec3 mul(const Mat3& m, const Vec3& v) {
  return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2],
          m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
          m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

constexpr Mat3 mul(const Mat3& a, const Mat3& b) {
  Mat3 out{};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) out[r][c] = a[r][0] * b[0][c] + a[r][1] * b[1][c] + a[r][2] * b[2][c];
  return out;
}

}  // namespace talvane::spectral
