#pragma once
// What loading a file yields: the decoded picture with the facts that the later steps
// and the window need. Shared by reference counting and immutable apart from its
// once-filled cells.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "chroma_denoise/chroma_denoise.hpp"
#include "image_processing/bytes.hpp"
#include "imageload/develop.hpp"
#include "librawload/librawload.hpp"
#include "settings/params.hpp"

namespace talvane::imageload {

using chroma_denoise::NoiseModel;

// A value made on first demand by whoever asks first; later callers wait for it and
// then read it without a lock.
template <class T>
class OnceCell {
 public:
  const T& get_or_fill(const std::function<T()>& fill) const {
    std::call_once(once_, [&] { value_ = fill(); });
    return value_;
  }
  void fill_with(T value) const {
    std::call_once(once_, [&] { value_ = std::move(value); });
  }

 private:
  mutable std::once_flag once_;
  mutable T value_{};
};

struct Decode {
  std::optional<std::filesystem::path> source_path;  // raw files only
  std::optional<librawload::ShotInfo> shot;
  std::optional<float> clip_level;  // 1.0 when a raw was developed with highlight reconstruction off
  std::optional<float> capture_radius;
  std::optional<std::array<float, 3>> white_balance;  // camera multipliers
  DevelopPtr develop;                                 // as decoded
  // The camera's embedded JPEG, decoded and turned upright; empty when there is none.
  OnceCell<std::shared_ptr<const image_processing::Rgb8Image>> graded;
  std::uint32_t scale = 1;  // 2 after a half-size decode
  OnceCell<NoiseModel> noise;
  bool is_raf = false;
  std::uint8_t auto_algorithm = librawload::kNoAlgorithm;
  std::optional<settings::InputSpace> still_space;  // how a still's code values were read
  // What the development left out of the Input module's choices, in a sentence; empty
  // when it followed every one.
  std::string left_out;
};

using DecodePtr = std::shared_ptr<const Decode>;

// The white balance of as-shot gains (red, green, blue): their temperature and tint, and
// as factors the gains over the gains of that temperature and tint.
settings::WhiteBalanceParams as_shot_white_balance(const std::array<float, 3>& gains);
// The decode's as-shot white balance; the neutral one (5003 K, tint 16, factors 1) for a
// picture that carries no camera multipliers.
settings::WhiteBalanceParams as_shot_white_balance(const Decode& decode);

}  // namespace talvane::imageload
