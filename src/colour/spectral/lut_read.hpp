#pragma once
// Square tables over the tc square, rows x columns x channels of floats, read at
// fractional node positions: bicubic (Catmull-Rom) inside, bilinear near the border.
// Positions outside the table are clamped to its border; a position that is not a number
// reads as not-a-number.
#include <array>
#include <cstddef>
#include <span>
#include <vector>

namespace talvane::spectral {

class SpectralLut {
 public:
  // `values` holds rows x columns x channels floats in row-major order; the table is
  // square and not empty.
  SpectralLut(std::size_t rows, std::size_t columns, std::size_t channels, std::vector<float> values);

  std::size_t rows() const { return shape_[0]; }
  std::size_t columns() const { return shape_[1]; }
  std::size_t channels() const { return shape_[2]; }
  std::array<std::size_t, 3> strides() const { return strides_; }

  float at(std::size_t i, std::size_t j, std::size_t k) const {
    return values_[i * strides_[0] + j * strides_[1] + k * strides_[2]];
  }
  std::span<const float> values() const { return values_; }

  // Writes the value at row position u and column position v, one per channel; `out`
  // has exactly one entry per channel.
  void sample(std::span<float> out, float u, float v) const;

  // The bilinear read alone; writes the first min(out.size(), channels()) values.
  void sample_bilinear(std::span<float> out, float u, float v) const;

 private:
  std::array<std::size_t, 3> shape_;
  std::array<std::size_t, 3> strides_;
  std::vector<float> values_;
};

}  // namespace talvane::spectral
