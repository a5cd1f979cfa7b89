#pragma once
// A parsed JSON value. Objects hold each key once, sorted in ascending byte order, so a
// value written as text always lists its members in that order.
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace talvane::json {

// A JSON number as read: a whole number without sign, a negative whole number, or a
// number with a fraction or an exponent (held in double precision). Non-negative whole
// numbers are always held unsigned.
class Number {
 public:
  enum class Kind : std::uint8_t { unsigned_integer, signed_integer, floating };

  constexpr Number() = default;
  static constexpr Number of_unsigned(std::uint64_t v) { return Number(Kind::unsigned_integer, v, 0, 0.0); }
  static constexpr Number of_signed(std::int64_t v) {
    return v >= 0 ? of_unsigned(static_cast<std::uint64_t>(v)) : Number(Kind::signed_integer, 0, v, 0.0);
  }
  static constexpr Number of_float(double v) { return Number(Kind::floating, 0, 0, v); }

  constexpr Kind kind() const { return kind_; }
  constexpr std::uint64_t unsigned_value() const { return unsigned_; }
  constexpr std::int64_t signed_value() const { return signed_; }
  constexpr double float_value() const { return float_; }
  // The number in double precision, whatever its kind.
  double as_double() const;

  friend constexpr bool operator==(const Number&, const Number&) = default;

 private:
  constexpr Number(Kind kind, std::uint64_t u, std::int64_t s, double f)
      : kind_(kind), unsigned_(u), signed_(s), float_(f) {}
  Kind kind_ = Kind::unsigned_integer;
  std::uint64_t unsigned_ = 0;
  std::int64_t signed_ = 0;
  double float_ = 0.0;
};

class Value;
using Array = std::vector<Value>;

class Object {
 public:
  using Member = std::pair<std::string, Value>;
  using const_iterator = std::vector<Member>::const_iterator;

  // Members in any order; of a key named more than once, the last member counts.
  static Object from_members(std::vector<Member> members);

  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  // The member's value, inserted as null when the key is absent.
  Value& operator[](std::string_view key);
  void insert_or_assign(std::string key, Value value);
  bool erase(std::string_view key);

  std::size_t size() const;
  bool empty() const;
  const_iterator begin() const;
  const_iterator end() const;

  friend bool operator==(const Object& a, const Object& b);

 private:
  std::vector<Member> members_;
};

class Value {
 public:
  enum class Kind : std::uint8_t { null, boolean, number, string, array, object };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : data_(b) {}
  template <std::integral I>
    requires(!std::same_as<I, bool>)
  Value(I i) : data_(std::is_signed_v<I> ? Number::of_signed(static_cast<std::int64_t>(i))
                                         : Number::of_unsigned(static_cast<std::uint64_t>(i))) {}
  Value(double d) : data_(Number::of_float(d)) {}
  Value(Number n) : data_(n) {}
  Value(const char* s) : data_(std::string(s)) {}
  Value(std::string_view s) : data_(std::string(s)) {}
  Value(std::string s) : data_(std::move(s)) {}
  Value(Array a) : data_(std::move(a)) {}
  Value(Object o) : data_(std::move(o)) {}

  Kind kind() const { return static_cast<Kind>(data_.index()); }
  bool is_null() const { return kind() == Kind::null; }

  // The content when the value is of that kind, else null.
  const bool* if_bool() const { return std::get_if<bool>(&data_); }
  const Number* if_number() const { return std::get_if<Number>(&data_); }
  const std::string* if_string() const { return std::get_if<std::string>(&data_); }
  const Array* if_array() const { return std::get_if<Array>(&data_); }
  Array* if_array() { return std::get_if<Array>(&data_); }
  const Object* if_object() const { return std::get_if<Object>(&data_); }
  Object* if_object() { return std::get_if<Object>(&data_); }

  friend bool operator==(const Value& a, const Value& b) { return a.data_ == b.data_; }

 private:
  std::variant<std::monostate, bool, Number, std::string, Array, Object> data_;
};

}  // namespace talvane::json
