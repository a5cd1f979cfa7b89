#pragma once
// A frame on the host: height x width x 3 f32, rows one after the other, channels
// interleaved, no gaps. Move-only; copies are made with clone().
#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include "image_processing/uninitialised.hpp"

namespace talvane::image_processing {

class HostFrame {
 public:
  HostFrame() = default;

  // Values left as they are: the caller writes every one of them.
  static HostFrame uninitialised(std::size_t width, std::size_t height);
  static HostFrame zeros(std::size_t width, std::size_t height);
  static HostFrame from_values(std::size_t width, std::size_t height, std::span<const float> values);
  // The plane's values (height x width x 3) taken over as they are, without a copy.
  static HostFrame adopt(std::size_t width, std::size_t height, Plane&& values);

  HostFrame(HostFrame&&) noexcept = default;
  HostFrame& operator=(HostFrame&&) noexcept = default;
  HostFrame(const HostFrame&) = delete;
  HostFrame& operator=(const HostFrame&) = delete;

  HostFrame clone() const;

  std::size_t width() const { return width_; }
  std::size_t height() const { return height_; }
  std::size_t pixel_count() const { return width_ * height_; }
  std::size_t value_count() const { return width_ * height_ * 3; }

  std::span<float> values() { return {data_.get(), value_count()}; }
  std::span<const float> values() const { return {data_.get(), value_count()}; }
  std::span<float> row(std::size_t y) { return {data_.get() + y * width_ * 3, width_ * 3}; }
  std::span<const float> row(std::size_t y) const { return {data_.get() + y * width_ * 3, width_ * 3}; }
  float& at(std::size_t y, std::size_t x, std::size_t c) { return data_[(y * width_ + x) * 3 + c]; }
  float at(std::size_t y, std::size_t x, std::size_t c) const { return data_[(y * width_ + x) * 3 + c]; }

 private:
  struct FreeValues {
    FreeValues() noexcept : owner(nullptr) {}
    explicit FreeValues(Plane* adopted) noexcept : owner(adopted) {}
    void operator()(float* p) const noexcept;
    Plane* owner;  // the adopted plane that holds the values, if any
  };
  using Values = std::unique_ptr<float[], FreeValues>;

  HostFrame(std::size_t width, std::size_t height, Values data)
      : width_(width), height_(height), data_(std::move(data)) {}

  std::size_t width_ = 0;
  std::size_t height_ = 0;
  Values data_;
};

}  // namespace talvane::image_processing

// The pipeline, its stages and their tests name it in their own namespace.
namespace talvane::film_simulation {
using image_processing::HostFrame;
}  // namespace talvane::film_simulation
