#pragma once
// What the JSON form tests of the settings records share: a changed value for each field,
// the round trip every record takes field by field (instantiated per group of records),
// and readers that give a record or its error text.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "film_simulation/grading/qualifier.hpp"
#include "film_simulation/log_capture.hpp"
#include "film_simulation/stages/colorize_stage.hpp"
#include "film_simulation/stages/density_stage.hpp"
#include "film_simulation/stages/enlarger_stage.hpp"
#include "film_simulation/stages/exposure_stage.hpp"
#include "film_simulation/stages/grain_stage.hpp"
#include "film_simulation/stages/hdr_stage.hpp"
#include "film_simulation/stages/optical_stage.hpp"
#include "film_simulation/stages/paper_stage.hpp"
#include "film_simulation/stages/scanner_stage.hpp"
#include "film_simulation/stages/selective_stage.hpp"
#include "film_simulation/stages/sharpen_stage.hpp"
#include "film_simulation/stages/spectral_stage.hpp"
#include "json/read.hpp"
#include "json/write.hpp"
#include "record/equality.hpp"
#include "settings/params.hpp"
#include "sidebar/modules/wires.hpp"

namespace talvane::settings {
namespace {

namespace st = film_simulation::stages;
using film_simulation::Axis;
using film_simulation::AxisWindow;
using film_simulation::Qualifier;

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};
template <class T>
struct IsArray : std::false_type {};
template <class T, std::size_t N>
struct IsArray<std::array<T, N>> : std::true_type {};

template <class R>
void perturb_field(R& r, std::size_t k);

// A valid value other than `v` (an array changes its last element, so ascending
// handles stay ascending; a record changes its first field).
template <class T>
void perturb(T& v) {
  if constexpr (std::is_same_v<T, bool>) {
    v = !v;
  } else if constexpr (std::is_floating_point_v<T>) {
    v += 0.5f;
  } else if constexpr (std::is_integral_v<T>) {
    v += 1;
  } else if constexpr (record::NamedEnum<T>) {
    v = static_cast<T>((record::enum_index(v) + 1) % record::EnumNames<T>::names.size());
  } else if constexpr (std::is_same_v<T, std::string>) {
    v += "x";
  } else if constexpr (IsOptional<T>::value) {
    if (v)
      v.reset();
    else
      v.emplace();
  } else if constexpr (IsVector<T>::value) {
    v.emplace_back();
  } else if constexpr (IsArray<T>::value) {
    perturb(v.back());
  } else {
    perturb_field(v, 0);
  }
}

template <class R>
void perturb_field(R& r, std::size_t k) {
  std::size_t i = 0;
  record::visit_fields(r, [&](const auto& f) {
    if (i++ == k) perturb(f.value);
  });
}

template <class R>
class EveryRecord : public ::testing::Test {};
TYPED_TEST_SUITE_P(EveryRecord);

// Each field in turn: the value form changes, and reads back as the changed record.
// Catches a field left out of the form, two fields under one key, and a kind that does
// not read back what it writes.
TYPED_TEST_P(EveryRecord, EachFieldTravelsThroughItsJsonValue) {
  using R = TypeParam;
  EXPECT_EQ(record::member_count<R>(), record::visited_count(R{})) << "a member has no visit line";
  const json::Value base = json::to_value(R{});
  const auto back = json::from_value<R>(base);
  ASSERT_TRUE(back) << back.error();
  EXPECT_TRUE(record::equal(*back, R{}));
  for (std::size_t k = 0; k < record::visited_count(R{}); ++k) {
    R changed{};
    perturb_field(changed, k);
    const json::Value value = json::to_value(changed);
    EXPECT_NE(value, base) << "field " << k;
    const auto read = json::from_value<R>(value);
    ASSERT_TRUE(read) << "field " << k << ": " << read.error();
    EXPECT_TRUE(record::equal(*read, changed)) << "field " << k;
  }
}

REGISTER_TYPED_TEST_SUITE_P(EveryRecord, EachFieldTravelsThroughItsJsonValue);

// A value as the bridge holds it: parsed text, read without positions.
template <class R>
Result<R> read(std::string_view text) {
  const Result<json::Value> value = json::parse(text);
  if (!value) return fail("unparsable test input: " + value.error());
  return json::from_value<R>(*value);
}

template <class R>
std::function<std::string(std::string_view)> error_of() {
  return [](std::string_view text) {
    const Result<R> r = read<R>(text);
    return r ? std::string("(read)") : r.error();
  };
}

struct ErrorCase {
  const char* record;
  std::function<std::string(std::string_view)> read;
  const char* json;
  const char* error;
};

}  // namespace
}  // namespace talvane::settings
