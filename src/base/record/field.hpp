#pragma once
// A record lists its fields once, in declaration order:
//
//   struct GrainSettings {
//     float strength = 0.5f;
//     float size = 1.0f;
//     template <class V> void visit(V& v) {
//       v(field(strength, "strength"));
//       v(field(size, "size").clamp(0.25f, 4.f));
//     }
//   };
//
// Fingerprints, JSON reading and writing, equality and reset are generic code over
// that list (a visitor is any callable taking each Field<T>).
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "util/result.hpp"

namespace talvane::record {

template <class T>
struct Field {
  T& value;
  std::string_view name;
  std::optional<std::pair<T, T>> range;  // clamp on read, where the field has a rule
  bool or_default_when_missing = false;  // a missing key keeps the default, even in a strict record
  Status (*rule)(const T&) = nullptr;    // a read value must meet it, where the field has one

  Field clamp(T lo, T hi) && {
    range = std::pair<T, T>(lo, hi);
    return std::move(*this);
  }
  Field or_default() && {
    or_default_when_missing = true;
    return std::move(*this);
  }
  Field check(Status (*must_hold)(const T&)) && {
    rule = must_hold;
    return std::move(*this);
  }
};

template <class T>
Field<T> field(T& value, std::string_view name) {
  return Field<T>{value, name, std::nullopt};
}

// A record is a type with a visit member over its fields.
struct NullVisitor {
  template <class T>
  void operator()(const Field<T>&) const {}
};

template <class R>
concept Record = requires(R& r, NullVisitor& v) { r.visit(v); };

// Visits a const record (the field list is written once, for mutable records).
template <Record R, class V>
void visit_fields(const R& r, V&& v) {
  const_cast<R&>(r).visit(v);
}

template <Record R, class V>
void visit_fields(R& r, V&& v) {
  r.visit(v);
}

// Names of an enumeration's variants, in declaration order, as they are serialised.
// Specialise with `static constexpr std::array<std::string_view, N> names`.
template <class E>
struct EnumNames;

template <class E>
concept NamedEnum = std::is_enum_v<E> && requires { EnumNames<E>::names; };

template <NamedEnum E>
constexpr std::size_t enum_index(E e) {
  return static_cast<std::size_t>(e);
}

template <NamedEnum E>
constexpr std::string_view enum_name(E e) {
  return EnumNames<E>::names[enum_index(e)];
}

template <NamedEnum E>
constexpr std::optional<E> enum_from_name(std::string_view name) {
  for (std::size_t i = 0; i < EnumNames<E>::names.size(); ++i)
    if (EnumNames<E>::names[i] == name) return static_cast<E>(i);
  return std::nullopt;
}

}  // namespace talvane::record
