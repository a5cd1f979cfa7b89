#pragma once
// The JSON forms of settings records. Every module and stage record is read leniently
// (a missing key takes the record's default) or strictly (a missing key is an error);
// in both, a number field that holds null or a number beyond its range fails the read,
// so that a look or a patch that does not read is refused whole, never half applied with
// a default standing in. The settings file forgives such a field through its cursor.
#include <array>
#include <cstddef>
#include <string_view>

#include "json/form.hpp"
#include "util/result.hpp"

namespace talvane::settings {

constexpr json::Form lenient_form(std::string_view name) {
  return json::Form{name, json::Missing::defaults, json::EnumCase::as_declared, json::NonFinite::refused};
}

constexpr json::Form strict_form(std::string_view name) {
  return json::Form{name, json::Missing::refused, json::EnumCase::as_declared, json::NonFinite::refused};
}

// The reading checks of the band records: a window's four handles must not decrease,
// and a ramp's first anchor must not lie above its second (a NaN fails both), with the
// values written as their shortest decimals.
Status handles_in_order(const std::array<float, 4>& h);
Status anchors_in_order(float d0, float d1);
// A band list of at most `most` bands.
Status bands_within(std::size_t count, std::size_t most);

}  // namespace talvane::settings
