#pragma once
// Typed reading: any record (through its field list and json_form), its enumerations
// (EnumNames), nested records, std::optional, std::vector, std::array, strings, bools,
// integers, f32 and f64, and json::Value, from a JSON text or from a json::Value.
//
// The forms accepted and the errors given:
// - A record reads from an object or from an array of its fields in field order. An
//   object's keys are compared whole and case-sensitively; a key that names no field is
//   skipped with its value; a field met twice is "duplicate field `{}`"; missing keys
//   follow the record's form (json/form.hpp), else "missing field `{}`". A short array
//   fills the remaining fields as a missing key would, else "invalid length {}, expected
//   struct {} with {} elements"; a long one is "invalid length {}, expected fewer
//   elements in array". Anything else is "invalid type: {}, expected struct {}".
// - A number field takes any JSON number, rounded to the field's precision (a decimal
//   text is read in double precision first); a number beyond a float field's range is
//   "invalid value: floating point {}, expected f32"; an integer field takes a whole
//   number in its range ("invalid value: integer {}, expected u8" outside it).
// - An enumeration reads from its variant's name or from a one-member object whose key
//   is the name and whose value is null: "unknown variant `{}`, expected {}", "invalid
//   value: map, expected map with a single key", "invalid type: {}, expected unit",
//   "invalid type: {}, expected string or map".
// - std::optional reads null as none; std::array<T, N> needs exactly N elements
//   ("invalid length {}, expected an array of length {}").
// - std::map<std::string, T> reads from an object, each member's value as a T; of a key
//   named twice the last member counts ("invalid type: {}, expected a map").
// - A field with a clamp rule is clamped after it is read; a field with a check
//   (`.check(rule)`) fails with the rule's message, and a record with
//   `Status json_check() const` fails with its message, reported just after the value.
// - A record whose form says `NonFinite::keeps_default`, or any record read through a
//   cursor that forgives it (json/tokens.hpp), lets a number field that holds null or a
//   number beyond its range keep its default, with a warning (json/form.hpp); a cursor
//   that forgives repeated keys lets the later member of a key count.
// - A type T with `using json_source = S;` and `static Result<T> from_json_source(S&&)`
//   reads an S and converts it; a conversion failure is reported just after the value.
// A read either yields the whole value or fails; the target is left untouched then.
#include <array>
#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "json/form.hpp"
#include "json/tokens.hpp"
#include "json/unread.hpp"
#include "json/value.hpp"
#include "record/field.hpp"
#include "util/result.hpp"

namespace talvane::json {

template <class R>
concept JsonRecord = record::Record<R> && requires {
  { R::json_form } -> std::convertible_to<const Form&>;
};

template <class T>
concept ReadThrough = requires { typename T::json_source; };

namespace detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T>
struct IsStringMap : std::false_type {};
template <class T, class C, class A>
struct IsStringMap<std::map<std::string, T, C, A>> : std::true_type {};
template <class T>
struct IsStdArray : std::false_type {};
template <class T, std::size_t N>
struct IsStdArray<std::array<T, N>> : std::true_type {};
template <class>
inline constexpr bool unsupported = false;

// What a value's token is, for messages: "unit value", "boolean true", "integer 5",
// "floating point 95.5", "string \"a\"", "sequence", "map".
std::string describe(const Cursor& c, const Token& t);
// "invalid type: {}, expected {}" at `t` (or `t`'s own syntax fault, or the fault of a
// text that is not UTF-8).
std::string invalid_type(const Cursor& c, const Token& t, std::string_view expected);
// "invalid unicode code point" at a string or key marked as not UTF-8.
std::string invalid_text(const Cursor& c, const Token& t);
std::string invalid_value(const Cursor& c, const Token& t, std::string_view expected);
std::string invalid_length(const Cursor& c, const Token& at, std::size_t length, std::string_view expected);

Status read_bool(Cursor& c, bool& out);
Status read_string(Cursor& c, std::string& out);
Status read_unsigned(Cursor& c, std::uint64_t max, std::string_view name, std::uint64_t& out);
Status read_signed(Cursor& c, std::int64_t min, std::int64_t max, std::string_view name, std::int64_t& out);
// Consumes a number token, whatever its kind; fails on anything else.
Result<const Token*> read_number(Cursor& c, std::string_view name);
// `from_text`: as a reader that takes the variant straight from the text says it, where
// a value that is no string or one-member map at all is "expected value"; otherwise
// such a value is the invalid-type error naming `expected`.
Status read_variant(Cursor& c, std::span<const std::string> names, std::size_t& index, bool from_text = false,
                    std::string_view expected = "string or map");
Status read_any(Cursor& c, Value& out);
// Consumes '[' or fails with the invalid-type error.
Status begin_array(Cursor& c, std::string_view expected);
// At an element past the last one wanted: counts the rest and fails with the
// invalid-length error ("fewer elements in array").
std::string too_many_elements(Cursor& c, std::size_t read);
// Logs that `field` keeps its default because `t` holds no finite number for it.
void note_kept_default(const Cursor& c, const Token& t, std::string_view field);

template <class I>
constexpr std::string_view integer_name() {
  constexpr bool is_signed = std::is_signed_v<I>;
  switch (sizeof(I)) {
    case 1: return is_signed ? "i8" : "u8";
    case 2: return is_signed ? "i16" : "u16";
    case 4: return is_signed ? "i32" : "u32";
    default: return is_signed ? "i64" : "u64";
  }
}

template <class E>
std::array<std::string, record::EnumNames<E>::names.size()> variant_names(EnumCase enum_case) {
  std::array<std::string, record::EnumNames<E>::names.size()> names;
  for (std::size_t i = 0; i < names.size(); ++i) names[i] = cased_name(record::EnumNames<E>::names[i], enum_case);
  return names;
}

}  // namespace detail

// An enumeration read as read_value reads it, with the errors of a reader that takes the
// variant straight from the text: "expected value" for a value that is no string, for an
// empty map and for a second member.
template <record::NamedEnum E>
Status read_variant_from_text(Cursor& c, E& out) {
  const auto names = detail::variant_names<E>(EnumCase::as_declared);
  std::size_t index = 0;
  Status s = detail::read_variant(c, names, index, true);
  if (s) out = static_cast<E>(index);
  return s;
}

template <class T>
Status read_value(Cursor& c, T& out, EnumCase enum_case = EnumCase::as_declared);

namespace detail {

template <record::NamedEnum E>
Status read_enum(Cursor& c, E& out, EnumCase enum_case, std::string_view expected = "string or map") {
  const auto names = variant_names<E>(enum_case);
  std::size_t index = 0;
  Status s = read_variant(c, names, index, false, expected);
  if (s) out = static_cast<E>(index);
  return s;
}

template <class T>
struct IsNumberArray : std::false_type {};
template <class T, std::size_t N>
struct IsNumberArray<std::array<T, N>> : std::is_floating_point<T> {};

// A number, or a fixed-size array of numbers, where null or a number beyond the type's
// range keeps the current value (for an array, element by element).
template <class T>
Status read_finite(Cursor& c, T& out, std::string_view field) {
  const Token& t = c.peek();
  if (t.kind == TokenKind::null) {
    note_kept_default(c, t, field);
    c.advance();
    return {};
  }
  if constexpr (std::is_floating_point_v<T>) {
    T v{};
    if (Status s = read_value(c, v); !s) return s;
    if (std::isfinite(v))
      out = v;
    else
      note_kept_default(c, t, field);
    return {};
  } else {
    const std::string expected = fmt::format("an array of length {}", std::tuple_size_v<T>);
    if (Status s = begin_array(c, expected); !s) return s;
    T result = out;
    for (std::size_t i = 0; i < result.size(); ++i) {
      if (c.peek().kind == TokenKind::end_array) return fail(invalid_length(c, c.peek(), i, expected));
      if (Status s = read_finite(c, result[i], field); !s) return s;
    }
    if (c.peek().kind != TokenKind::end_array) return fail(too_many_elements(c, result.size()));
    c.advance();
    out = result;
    return {};
  }
}

// A number, or a fixed-size array of numbers, each within the type's range; a number
// beyond it fails with the invalid-value error.
template <class T>
Status read_in_range(Cursor& c, T& out) {
  if constexpr (std::is_floating_point_v<T>) {
    const Token& t = c.peek();
    T v{};
    if (Status s = read_value(c, v); !s) return s;
    if (!std::isfinite(v)) return fail(invalid_value(c, t, std::is_same_v<T, float> ? "f32" : "f64"));
    out = v;
    return {};
  } else {
    const std::string expected = fmt::format("an array of length {}", std::tuple_size_v<T>);
    if (Status s = begin_array(c, expected); !s) return s;
    T result{};
    for (std::size_t i = 0; i < result.size(); ++i) {
      if (c.peek().kind == TokenKind::end_array) return fail(invalid_length(c, c.peek(), i, expected));
      if (Status s = read_in_range(c, result[i]); !s) return s;
    }
    if (c.peek().kind != TokenKind::end_array) return fail(too_many_elements(c, result.size()));
    c.advance();
    out = result;
    return {};
  }
}

}  // namespace detail

// Reads a record's members one by one: the object form uses it, and so can a reader
// that gathers a record's members from a larger object.
template <JsonRecord R>
class RecordReader {
 public:
  // `record` starts at the values that missing keys keep (normally R{}).
  explicit RecordReader(R& record) : record_(record) {
    std::size_t n = 0;
    auto count = [&n](const auto&) { ++n; };
    record::visit_fields(record_, count);
    seen_.assign(n, false);
  }

  // With the cursor just past `key`: reads the member's value into its field when the
  // key names one and returns true; returns false, reading nothing, when it does not.
  Result<bool> offer(Cursor& c, const Token& key) {
    const std::string_view name = c.text(key);
    std::size_t index = 0;
    bool found = false;
    Status status;
    auto reader = [&](auto&& f) {
      if (!found && f.name == name) {
        found = true;
        if (seen_[index] && !c.forgiving().last_key_wins)
          status = fail(c.fault_at(key, fmt::format("duplicate field `{}`", f.name)));
        else {
          seen_[index] = true;
          status = read_field(c, f);
        }
      }
      ++index;
    };
    record_.visit(reader);
    if (!status) return fail(status.error());
    return found;
  }

  // After the last member (`at` is where the object ended): gives every field that did
  // not occur its value when missing, or fails with the first missing field.
  Status finish(const Cursor& c, const Token& at) {
    std::size_t index = 0;
    Status status;
    auto filler = [&](auto&& f) {
      using T = std::remove_cvref_t<decltype(f.value)>;
      if (status && !seen_[index] && !takes_default(f)) {
        if constexpr (detail::IsOptional<T>::value)
          f.value.reset();
        else
          status = fail(c.fault_at(at, fmt::format("missing field `{}`", f.name)));
      }
      ++index;
    };
    record_.visit(filler);
    return status;
  }

  std::size_t field_count() const { return seen_.size(); }

  template <class F>
  static bool takes_default(const F& f) {
    return R::json_form.missing == Missing::defaults || f.or_default_when_missing;
  }

  template <class T>
  static Status read_field(Cursor& c, record::Field<T>& f) {
    Status status;
    if constexpr (std::is_floating_point_v<T> || detail::IsNumberArray<T>::value) {
      if (R::json_form.non_finite == NonFinite::keeps_default || c.forgiving().non_finite_keeps_default)
        status = detail::read_finite(c, f.value, f.name);
      else
        status = detail::read_in_range(c, f.value);
    } else if constexpr (record::NamedEnum<T>) {
      status = detail::read_enum(c, f.value, R::json_form.enum_case, R::json_form.variant);
    } else {
      status = read_value(c, f.value, R::json_form.enum_case);
    }
    if constexpr (std::is_arithmetic_v<T>) {
      if (status && f.range) {
        if (f.value < f.range->first) f.value = f.range->first;
        if (f.range->second < f.value) f.value = f.range->second;
      }
    }
    if (status && f.rule)
      if (Status held = f.rule(f.value); !held) return fail(c.fault_at(c.last(), held.error()));
    return status;
  }

 private:
  R& record_;
  std::vector<bool> seen_;
};

// Reads the object at the cursor one member at a time: `member(key)`, called with the
// cursor just past the key, reads the member's value or passes over it. A member it
// fails on is passed over and listed in `unread`, and the reading goes on. Fails when
// the value is no object (the invalid-type error, naming `expected`) and at a fault of
// the text itself, where the reading ends: what was read before it stays read.
template <class F>
Status read_members(Cursor& c, std::string_view expected, std::vector<UnreadMember>& unread, F&& member) {
  const Token& first = c.peek();
  if (first.kind != TokenKind::begin_object) return fail(detail::invalid_type(c, first, expected));
  c.advance();
  for (;;) {
    const Token& key = c.peek();
    if (key.kind == TokenKind::end_object) {
      c.advance();
      return {};
    }
    if (key.kind != TokenKind::key) return fail(c.syntax_fault(key));
    c.advance();
    const std::size_t at = c.mark();
    const Status read = member(key);
    if (read) continue;
    c.rewind(at);
    UnreadMember lost{std::string(c.text(key)), read.error(), std::nullopt};
    if (Value v; detail::read_any(c, v)) {
      lost.stored = std::move(v);
    } else {
      c.rewind(at);
      if (Status skipped = c.skip_value(); !skipped) return skipped;
    }
    unread.push_back(std::move(lost));
  }
}

// A record read from the object at the cursor with read_members: a member that does not
// read leaves its field as it was, keys that name no field are passed over, and missing
// keys follow the record's form.
template <JsonRecord R>
Status read_record_members(Cursor& c, R& record, std::vector<UnreadMember>& unread) {
  RecordReader<R> reader(record);
  const Status text =
      read_members(c, fmt::format("struct {}", R::json_form.name), unread, [&](const Token& key) -> Status {
        const R before = record;
        Result<bool> taken = reader.offer(c, key);
        if (!taken) {
          record = before;
          return fail(taken.error());
        }
        return *taken ? Status{} : c.skip_value();
      });
  if (!text) return text;
  return reader.finish(c, c.last());
}

namespace detail {

template <JsonRecord R>
Status read_record(Cursor& c, R& out) {
  const Token& first = c.peek();
  R result{};
  if (first.kind == TokenKind::begin_object) {
    c.advance();
    RecordReader<R> reader(result);
    for (;;) {
      const Token& t = c.peek();
      if (t.kind == TokenKind::end_object) {
        c.advance();
        if (Status s = reader.finish(c, t); !s) return s;
        break;
      }
      if (t.kind != TokenKind::key) return fail(c.syntax_fault(t));
      c.advance();
      Result<bool> taken = reader.offer(c, t);
      if (!taken) return fail(taken.error());
      if (!*taken)
        if (Status s = c.skip_value(); !s) return s;
    }
  } else if (first.kind == TokenKind::begin_array) {
    c.advance();
    std::size_t count = 0;
    auto counter = [&count](const auto&) { ++count; };
    record::visit_fields(result, counter);
    const std::string expected = fmt::format("struct {} with {} elements", R::json_form.name, count);
    std::size_t read = 0;
    const Token* end = nullptr;
    Status status;
    auto element = [&](auto&& f) {
      if (!status) return;
      if (!end && c.peek().kind == TokenKind::end_array) end = &c.peek();
      if (end) {
        if (!RecordReader<R>::takes_default(f)) status = fail(invalid_length(c, *end, read, expected));
        return;
      }
      status = RecordReader<R>::read_field(c, f);
      ++read;
    };
    result.visit(element);
    if (!status) return status;
    if (!end && c.peek().kind != TokenKind::end_array) return fail(too_many_elements(c, read));
    c.advance();
  } else {
    return fail(invalid_type(c, first, fmt::format("struct {}", R::json_form.name)));
  }
  if constexpr (requires(const R& r) {
                  { r.json_check() } -> std::same_as<Status>;
                })
    if (Status held = result.json_check(); !held) return fail(c.fault_at(c.last(), held.error()));
  out = std::move(result);
  return {};
}

}  // namespace detail

template <class T>
Status read_value(Cursor& c, T& out, EnumCase enum_case) {
  if constexpr (std::is_same_v<T, Value>) {
    return detail::read_any(c, out);
  } else if constexpr (std::is_same_v<T, bool>) {
    return detail::read_bool(c, out);
  } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
    std::uint64_t v = 0;
    Status s = detail::read_unsigned(c, std::numeric_limits<T>::max(), detail::integer_name<T>(), v);
    if (s) out = static_cast<T>(v);
    return s;
  } else if constexpr (std::is_integral_v<T>) {
    std::int64_t v = 0;
    Status s = detail::read_signed(c, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(),
                                   detail::integer_name<T>(), v);
    if (s) out = static_cast<T>(v);
    return s;
  } else if constexpr (std::is_floating_point_v<T>) {
    static_assert(std::is_same_v<T, float> || std::is_same_v<T, double>, "JSON numbers are f32 or f64");
    Result<const Token*> t = detail::read_number(c, std::is_same_v<T, float> ? "f32" : "f64");
    if (!t) return fail(t.error());
    switch ((*t)->kind) {
      case TokenKind::unsigned_integer: out = static_cast<T>((*t)->unsigned_value); break;
      case TokenKind::signed_integer: out = static_cast<T>((*t)->signed_value); break;
      default: out = static_cast<T>((*t)->float_value); break;
    }
    return {};
  } else if constexpr (std::is_same_v<T, std::string>) {
    return detail::read_string(c, out);
  } else if constexpr (record::NamedEnum<T>) {
    return detail::read_enum(c, out, enum_case);
  } else if constexpr (detail::IsOptional<T>::value) {
    if (c.peek().kind == TokenKind::null) {
      c.advance();
      out.reset();
      return {};
    }
    typename T::value_type v{};
    Status s = read_value(c, v, enum_case);
    if (s) out = std::move(v);
    return s;
  } else if constexpr (detail::IsVector<T>::value) {
    if (Status s = detail::begin_array(c, "a sequence"); !s) return s;
    T result;
    while (c.peek().kind != TokenKind::end_array) {
      typename T::value_type v{};
      if (Status s = read_value(c, v, enum_case); !s) return s;
      result.push_back(std::move(v));
    }
    c.advance();
    out = std::move(result);
    return {};
  } else if constexpr (detail::IsStringMap<T>::value) {
    if (c.peek().kind != TokenKind::begin_object) return fail(detail::invalid_type(c, c.peek(), "a map"));
    c.advance();
    T result;
    while (c.peek().kind != TokenKind::end_object) {
      const Token& key = c.peek();
      if (key.kind != TokenKind::key) return fail(c.syntax_fault(key));
      if (key.invalid_utf8) return fail(detail::invalid_text(c, key));
      c.advance();
      typename T::mapped_type v{};
      if (Status s = read_value(c, v, enum_case); !s) return s;
      result.insert_or_assign(std::string(c.text(key)), std::move(v));
    }
    c.advance();
    out = std::move(result);
    return {};
  } else if constexpr (detail::IsStdArray<T>::value) {
    const std::string expected = fmt::format("an array of length {}", std::tuple_size_v<T>);
    if (Status s = detail::begin_array(c, expected); !s) return s;
    T result{};
    for (std::size_t i = 0; i < result.size(); ++i) {
      if (c.peek().kind == TokenKind::end_array) return fail(detail::invalid_length(c, c.peek(), i, expected));
      if (Status s = read_value(c, result[i], enum_case); !s) return s;
    }
    if (c.peek().kind != TokenKind::end_array) return fail(detail::too_many_elements(c, result.size()));
    c.advance();
    out = std::move(result);
    return {};
  } else if constexpr (ReadThrough<T>) {
    typename T::json_source source{};
    if (Status s = read_value(c, source, enum_case); !s) return s;
    Result<T> converted = T::from_json_source(std::move(source));
    if (!converted) return fail(c.fault_at(c.last(), converted.error()));
    out = std::move(*converted);
    return {};
  } else if constexpr (JsonRecord<T>) {
    return detail::read_record(c, out);
  } else {
    static_assert(detail::unsupported<T>, "no JSON form for this type (a record needs visit and json_form)");
  }
}

// The whole text as one T, with nothing but whitespace after it.
template <class T>
Result<T> from_text(std::string_view text) {
  const Tokens tokens = Tokens::of_text(text);
  Cursor c(tokens);
  T out{};
  if (Status s = read_value(c, out); !s) return fail(s.error());
  if (c.peek().kind == TokenKind::error) return fail(c.syntax_fault(c.peek()));
  return out;
}

template <class T>
Result<T> from_value(const Value& value) {
  const Tokens tokens = Tokens::of_value(value);
  Cursor c(tokens);
  T out{};
  if (Status s = read_value(c, out); !s) return fail(s.error());
  return out;
}

// A text as a json::Value; when an object names a key twice, the last occurrence counts.
inline Result<Value> parse(std::string_view text) { return from_text<Value>(text); }

}  // namespace talvane::json
