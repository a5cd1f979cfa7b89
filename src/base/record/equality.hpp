#pragma once
// Generic operations over a record's field list: equality, reset to the defaults, and
// the two counts that show a member added without a visit line.
#include <cstddef>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "record/field.hpp"

namespace talvane::record {

template <Record R>
bool equal(const R& a, const R& b);

namespace detail {

template <class T>
bool value_equal(const T& a, const T& b) {
  if constexpr (Record<T>) {
    return equal(a, b);
  } else if constexpr (requires { typename T::value_type; a.has_value(); }) {  // optional
    if (a.has_value() != b.has_value()) return false;
    return !a.has_value() || value_equal(*a, *b);
  } else if constexpr (requires { typename T::value_type; a.size(); a.begin(); } &&
                       !std::is_convertible_v<T, std::string_view>) {  // array, vector
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!value_equal(a[i], b[i])) return false;
    return true;
  } else {
    return a == b;
  }
}

// Collects the addresses of the visited members, in order.
struct AddressCollector {
  std::vector<const void*> addresses;
  template <class T>
  void operator()(const Field<T>& f) {
    addresses.push_back(&f.value);
  }
};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// Converts to any member type, so that brace-initialising a record with N of them
// succeeds exactly when the record has at least N members. Optionals are built through
// their own converting constructor, which keeps the conversion unambiguous.
struct AnyMember {
  template <class T>
    requires(!IsOptional<T>::value)
  operator T() const;
};

template <class T, std::size_t... I>
constexpr bool brace_initialisable(std::index_sequence<I...>) {
  return requires { T{(static_cast<void>(I), AnyMember{})...}; };
}

}  // namespace detail

// Field by field, floats by value (so a NaN field never equals itself).
template <Record R>
bool equal(const R& a, const R& b) {
  detail::AddressCollector ca, cb;
  visit_fields(a, ca);
  visit_fields(b, cb);
  bool same = true;
  std::size_t i = 0;
  auto compare = [&](const auto& fa) {
    using T = std::remove_cvref_t<decltype(fa.value)>;
    if (same) same = detail::value_equal(fa.value, *static_cast<const T*>(cb.addresses[i]));
    ++i;
  };
  visit_fields(a, compare);
  return same;
}

// Overwrites the record with its defaults (the member initialisers).
template <Record R>
void reset(R& r) {
  r = R{};
}

// How many members the visit names.
template <Record R>
std::size_t visited_count(const R& r) {
  detail::AddressCollector c;
  visit_fields(r, c);
  return c.addresses.size();
}

// How many members an aggregate record declares.
template <class R, std::size_t N = 0>
constexpr std::size_t member_count() {
  if constexpr (detail::brace_initialisable<R>(std::make_index_sequence<N + 1>{}))
    return member_count<R, N + 1>();
  else
    return N;
}

}  // namespace talvane::record
