#pragma once
// Typed writing: records as objects holding every field in field order, enumerations as
// their variant names (in the record's case), optionals as null when empty, vectors and
// arrays as arrays, a float that is not finite as null.
//
// Into text an f32 keeps its own shortest digits (0.1f is 0.1) and an f64 its own; into
// a json::Value an f32 is widened to double (0.1f is 0.10000000149011612 there), and a
// Value written as text lists every object's keys in ascending byte order.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "json/form.hpp"
#include "json/read.hpp"
#include "json/value.hpp"
#include "record/field.hpp"
#include "util/result.hpp"

namespace talvane::json {

// Where written values go.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual void null() = 0;
  virtual void boolean(bool b) = 0;
  virtual void unsigned_integer(std::uint64_t u) = 0;
  virtual void signed_integer(std::int64_t i) = 0;
  virtual void number(float f) = 0;  // finite
  virtual void number(double d) = 0;  // finite
  virtual void string(std::string_view s) = 0;
  virtual void begin_array() = 0;
  virtual void end_array() = 0;
  virtual void begin_object() = 0;
  virtual void key(std::string_view k) = 0;
  virtual void end_object() = 0;
};

// Compact: no whitespace at all. Pretty: one member or element per line, two spaces of
// indentation per level, ": " after keys, "{}" and "[]" when empty, no final newline.
enum class Layout : std::uint8_t { compact, pretty };

class TextSink final : public Sink {
 public:
  explicit TextSink(Layout layout);
  ~TextSink() override;
  void null() override;
  void boolean(bool b) override;
  void unsigned_integer(std::uint64_t u) override;
  void signed_integer(std::int64_t i) override;
  void number(float f) override;
  void number(double d) override;
  void string(std::string_view s) override;
  void begin_array() override;
  void end_array() override;
  void begin_object() override;
  void key(std::string_view k) override;
  void end_object() override;

  // The text; fails when a string or key was not valid UTF-8 (such text would not
  // read back).
  Result<std::string> take();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

class ValueSink final : public Sink {
 public:
  void null() override { put(Value()); }
  void boolean(bool b) override { put(Value(b)); }
  void unsigned_integer(std::uint64_t u) override { put(Value(Number::of_unsigned(u))); }
  void signed_integer(std::int64_t i) override { put(Value(Number::of_signed(i))); }
  void number(float f) override { put(Value(static_cast<double>(f))); }
  void number(double d) override { put(Value(d)); }
  void string(std::string_view s) override { put(Value(s)); }
  void begin_array() override;
  void end_array() override;
  void begin_object() override;
  void key(std::string_view k) override;
  void end_object() override;

  Value take();

 private:
  void put(Value v);
  std::vector<Value> open_;
  std::vector<std::string> keys_;
  Value root_;
};

namespace detail {
void write_any(Sink& s, const Value& v);
}

template <class T>
void write_value(Sink& s, const T& v, EnumCase enum_case = EnumCase::as_declared);

// A record's members, key and value, into an object being written by the caller.
template <JsonRecord R>
void write_fields(Sink& s, const R& r) {
  auto writer = [&s](const auto& f) {
    s.key(f.name);
    write_value(s, f.value, R::json_form.enum_case);
  };
  record::visit_fields(r, writer);
}

// As write_fields, except that a field named by a member of `kept` that holds a stored
// value is written as that value.
template <JsonRecord R>
void write_fields(Sink& s, const R& r, std::span<const UnreadMember> kept) {
  auto writer = [&](const auto& f) {
    s.key(f.name);
    const auto stored = std::find_if(kept.begin(), kept.end(),
                                     [&](const UnreadMember& m) { return m.stored && m.key == f.name; });
    if (stored != kept.end())
      detail::write_any(s, *stored->stored);
    else
      write_value(s, f.value, R::json_form.enum_case);
  };
  record::visit_fields(r, writer);
}

template <class T>
void write_value(Sink& s, const T& v, EnumCase enum_case) {
  if constexpr (std::is_same_v<T, Value>) {
    detail::write_any(s, v);
  } else if constexpr (std::is_same_v<T, bool>) {
    s.boolean(v);
  } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
    s.unsigned_integer(v);
  } else if constexpr (std::is_integral_v<T>) {
    if (v < 0)
      s.signed_integer(v);
    else
      s.unsigned_integer(static_cast<std::uint64_t>(v));
  } else if constexpr (std::is_floating_point_v<T>) {
    static_assert(std::is_same_v<T, float> || std::is_same_v<T, double>, "JSON numbers are f32 or f64");
    if (std::isfinite(v))
      s.number(v);
    else
      s.null();
  } else if constexpr (std::is_same_v<T, std::string>) {
    s.string(v);
  } else if constexpr (record::NamedEnum<T>) {
    s.string(cased_name(record::enum_name(v), enum_case));
  } else if constexpr (detail::IsOptional<T>::value) {
    if (v)
      write_value(s, *v, enum_case);
    else
      s.null();
  } else if constexpr (detail::IsVector<T>::value || detail::IsStdArray<T>::value) {
    s.begin_array();
    for (const auto& e : v) write_value(s, static_cast<const typename T::value_type&>(e), enum_case);
    s.end_array();
  } else if constexpr (JsonRecord<T>) {
    s.begin_object();
    write_fields(s, v);
    s.end_object();
  } else {
    static_assert(detail::unsupported<T>, "no JSON form for this type (a record needs visit and json_form)");
  }
}

template <class T>
Value to_value(const T& v) {
  ValueSink sink;
  write_value(sink, v);
  return sink.take();
}

template <class T>
Result<std::string> to_text(const T& v, Layout layout = Layout::pretty) {
  TextSink sink(layout);
  write_value(sink, v);
  return sink.take();
}

}  // namespace talvane::json
