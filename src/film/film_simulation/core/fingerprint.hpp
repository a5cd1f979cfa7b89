#pragma once
// Settings fingerprints and cache keys: SipHash-1-3 with zero keys over a fixed encoding
// of visited values, never over object bytes. Integers are little-endian.
//
//   bool                    1 byte, 0 or 1
//   u32                     4 bytes
//   u64                     8 bytes
//   enumeration             its 0-based variant index, 8 bytes
//   f32                     the 8-byte float word (below)
//   std::array<T, N>        N as 8 bytes, then the elements
//   std::string             its bytes, then 0xFF
//   std::vector<T>          its length as 8 bytes, then the elements
//   std::optional<T>        8 bytes 0 or 1, then the value when present
//   nested record           its fields in place, no prefix or terminator
//
// Records that declare `fingerprint_raw_floats` (the selective and colorize bands) are
// written, with everything nested in them, in a second form: an f32 as its 32-bit
// pattern, an array without its count, an optional's presence as one byte. A record may
// give `visit_fingerprint` when its hash visits the fields in another order than its
// declaration.
#include <array>
#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "film_simulation/core/placement.hpp"
#include "record/field.hpp"
#include "util/siphash.hpp"

namespace talvane::film_data {
struct Profile;
}

namespace talvane::film_simulation {

// The 8-byte word of an f32: one word for every NaN, the same word for -0.0 and +0.0.
std::uint64_t float_word(float x);

class FingerprintWriter {
 public:
  explicit FingerprintWriter(SipHasher13& hasher) : hasher_(hasher) {}

  void write_bool(bool b) { hasher_.write_u8(b ? 1 : 0); }
  void write_u32(std::uint32_t v);
  void write_u64(std::uint64_t v) { hasher_.write_u64(v); }
  void write_f32(float x);
  void write_str(std::string_view s) {
    hasher_.write_str(s);
    hasher_.write_u8(0xFF);
  }

  template <class T>
  void write(const T& value);

  // A record's visitor: each field's value in visit order.
  template <class T>
  void operator()(const record::Field<T>& f) {
    write(f.value);
  }

 private:
  template <class T>
  struct IsVector : std::false_type {};
  template <class T>
  struct IsVector<std::vector<T>> : std::true_type {};
  template <class T>
  struct IsOptional : std::false_type {};
  template <class T>
  struct IsOptional<std::optional<T>> : std::true_type {};
  template <class T>
  struct IsArray : std::false_type {};
  template <class T, std::size_t N>
  struct IsArray<std::array<T, N>> : std::true_type {};

  template <class R>
  void write_record(const R& r);

  SipHasher13& hasher_;
  bool raw_floats_ = false;
};

template <class T>
void FingerprintWriter::write(const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    write_bool(value);
  } else if constexpr (std::is_same_v<T, float>) {
    write_f32(value);
  } else if constexpr (std::is_same_v<T, std::uint32_t>) {
    write_u32(value);
  } else if constexpr (std::is_same_v<T, std::uint64_t>) {
    write_u64(value);
  } else if constexpr (std::is_enum_v<T>) {
    write_u64(static_cast<std::uint64_t>(value));
  } else if constexpr (std::is_same_v<T, std::string>) {
    write_str(value);
  } else if constexpr (IsArray<T>::value) {
    if (!raw_floats_) write_u64(value.size());
    for (const auto& e : value) write(e);
  } else if constexpr (IsVector<T>::value) {
    write_u64(value.size());
    for (const auto& e : value) write(e);
  } else if constexpr (IsOptional<T>::value) {
    if (raw_floats_)
      hasher_.write_u8(value.has_value() ? 1 : 0);
    else
      write_u64(value.has_value() ? 1 : 0);
    if (value) write(*value);
  } else {
    static_assert(record::Record<T>, "a fingerprinted value is a number, text, list or record");
    write_record(value);
  }
}

template <class R>
void FingerprintWriter::write_record(const R& r) {
  const bool outer = raw_floats_;
  if constexpr (requires { R::fingerprint_raw_floats; }) raw_floats_ = raw_floats_ || R::fingerprint_raw_floats;
  if constexpr (requires(R& m, FingerprintWriter& w) { m.visit_fingerprint(w); })
    const_cast<R&>(r).visit_fingerprint(*this);
  else
    record::visit_fields(r, *this);
  raw_floats_ = outer;
}

// H(record): the fingerprint of one record alone.
template <record::Record R>
std::uint64_t fingerprint(const R& r) {
  SipHasher13 h;
  FingerprintWriter w(h);
  w.write(r);
  return h.finish();
}

// H(upstream key, record): the key of a stage's output for that upstream key. A record
// with a `cache_key_space` (the spectral stage's working space) writes its name between
// the two.
template <record::Record R>
std::uint64_t settings_cache_key(std::uint64_t upstream, const R& r) {
  SipHasher13 h;
  FingerprintWriter w(h);
  w.write_u64(upstream);
  if constexpr (requires { R::cache_key_space; }) w.write_str(R::cache_key_space);
  w.write(r);
  return h.finish();
}

// What names the input of a run.
struct InputKeyFacts {
  std::uint64_t height = 0;
  std::uint64_t width = 0;
  Placement placement;
  std::array<float, 3> channel_gains{1.0f, 1.0f, 1.0f};
  float auto_exposure_ev = 0.0f;  // scales the picture as the gains do
  std::string_view film_stock;
  std::string_view paper_stock;
  std::uint64_t hdr_generation = 0;  // 0 when the run carries no fusion model
  std::uint64_t picture_identity = 0;  // StageImage::identity of the input
  // The light the film is exposed under when the run names one: it changes every result
  // from the spectral stage on, also where the white-balance gains stay the same.
  std::optional<std::string_view> scene_light;
  // The neutral filter values and the filter set the enlarger prints with: they change
  // every result from the enlarger on.
  std::array<float, 3> filter_values{};
  std::optional<std::uint64_t> filter_set;  // filter_set_fingerprint; none: the head's own curves
};

// SipHash-1-3 (zero keys) of the stock id, a 0xFF byte, and the bit patterns of the
// density curves, step by step and channel by channel: two developments of one stock
// differ, the same curves agree in every process.
std::uint64_t profile_fingerprint(const film_data::Profile& profile);

// key0 of a run: the frame's size and origin, the whole picture's size, the
// white-balance gains, the automatic exposure, the two stocks, the fusion model's
// generation, the identity of the input picture, the scene light, the neutral filter
// values and the filter set, so that no two pictures (or two developments or prints of
// one) share keys.
std::uint64_t input_key(const InputKeyFacts& facts);

}  // namespace talvane::film_simulation
