/*
 * Reads JSON values from a cursor's tokens and words the errors when they do not fit. The readers
 * peek at a token, check its kind and range, and advance only once it is accepted, writing their
 * result on success alone. Failures carry a message placed at the offending token through the
 * cursor's fault_at or syntax_fault. After a failure inside a map or array the cursor stays where
 * reading stopped, so the caller cannot simply try again from there.
 */
#include "json/read.hpp"

#include <algorithm>
#include <cmath>

#include "json/number_text.hpp"
#include "logging/logging.hpp"
#include "logging/shown_value.hpp"

namespace talvane::json::detail {

namespace {

using logging::cut_note;
using logging::shown_start;

// A string as it is quoted in messages: in double quotes, with escapes.
std::string quoted(std::string_view whole) {
  const std::string_view s = shown_start(whole);
  std::string out = "\"";
  for (char ch : s) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and be taken for
    // control characters. As it is, they pass through and UTF-8 text stays whole.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F)
          out += fmt::format("\\u{{{:x}}}", c);
        else
          out.push_back(ch);
    }
  }
  out += '"';
  // Stands outside the closing quote, so the note cannot be read as part of the string.
  out += cut_note(whole);
  return out;
}

// Null is not a number here, so read_number refuses it; a caller that forgives null has to look
// for it first.
bool is_number(const Token& t) {
  return t.kind == TokenKind::unsigned_integer || t.kind == TokenKind::signed_integer ||
         t.kind == TokenKind::floating;
}

// Three names read "one of `a`, `b`, `c`"; one or two names do without the "one of".
std::string variant_list(std::span<const std::string> names) {
  std::string out;
  if (names.size() == 1) return fmt::format("`{}`", names[0]);
  if (names.size() == 2) return fmt::format("`{}` or `{}`", names[0], names[1]);
  out = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += fmt::format("`{}`", names[i]);
  }
  return out;
}

}  // namespace

std::string describe(const Cursor& c, const Token& t) {
  switch (t.kind) {
    case TokenKind::null: return "unit value";
    case TokenKind::boolean: return t.boolean ? "boolean true" : "boolean false";
    case TokenKind::unsigned_integer: return fmt::format("integer {}", t.unsigned_value);
    case TokenKind::signed_integer: return fmt::format("integer {}", t.signed_value);
    case TokenKind::floating:
      // number_text asserts a finite value, so a non-finite one is described without its digits.
      return std::isfinite(t.float_value) ? "floating point " + number_text(t.float_value) : "floating point";
    case TokenKind::string: return "string " + quoted(c.text(t));
    case TokenKind::begin_array: return "sequence";
    case TokenKind::begin_object: return "map";
    default: return "end of input";
  }
}

std::string invalid_text(const Cursor& c, const Token& t) { return c.fault_at(t, "invalid unicode code point"); }

// The order of the checks decides the message. Broken syntax comes first, then bad UTF-8, and only
// then the mismatch of types, so read_string can send a badly encoded string here and still get
// the fault about its text.
std::string invalid_type(const Cursor& c, const Token& t, std::string_view expected) {
  if (t.kind == TokenKind::error) return c.syntax_fault(t);
  if (t.invalid_utf8) return invalid_text(c, t);
  return c.fault_at(t, fmt::format("invalid type: {}, expected {}", describe(c, t), expected));
}

// For tokens of an acceptable kind whose value is out of range; unlike invalid_type, it does not
// look for syntax or encoding faults first.
std::string invalid_value(const Cursor& c, const Token& t, std::string_view expected) {
  return c.fault_at(t, fmt::format("invalid value: {}, expected {}", describe(c, t), expected));
}

std::string invalid_length(const Cursor& c, const Token& at, std::size_t length, std::string_view expected) {
  return c.fault_at(at, fmt::format("invalid length {}, expected {}", length, expected));
}

Status read_bool(Cursor& c, bool& out) {
  const Token& t = c.peek();
  if (t.kind != TokenKind::boolean) return fail(invalid_type(c, t, "a boolean"));
  out = t.boolean;
  c.advance();
  return {};
}

Status read_string(Cursor& c, std::string& out) {
  const Token& t = c.peek();
  if (t.kind != TokenKind::string || t.invalid_utf8) return fail(invalid_type(c, t, "a string"));
  out = std::string(c.text(t));
  c.advance();
  return {};
}

Status read_unsigned(Cursor& c, std::uint64_t max, std::string_view name, std::uint64_t& out) {
  const Token& t = c.peek();
  // A signed token is a number of the right sort with an unusable value, so -1 is reported as an
  // invalid value, while 3.0 or a string is an invalid type.
  if (t.kind == TokenKind::signed_integer) return fail(invalid_value(c, t, name));
  if (t.kind != TokenKind::unsigned_integer) return fail(invalid_type(c, t, name));
  if (t.unsigned_value > max) return fail(invalid_value(c, t, name));
  out = t.unsigned_value;
  c.advance();
  return {};
}

// Each kind of integer is checked against one bound only: unsigned tokens against `max`, signed
// ones against `min`. With a range of -128 to 127, 200 fails the first check and -129 the second.
// `max` must not be negative, as the cast would turn it into a huge limit.
Status read_signed(Cursor& c, std::int64_t min, std::int64_t max, std::string_view name, std::int64_t& out) {
  const Token& t = c.peek();
  if (t.kind == TokenKind::unsigned_integer) {
    if (t.unsigned_value > static_cast<std::uint64_t>(max)) return fail(invalid_value(c, t, name));
    out = static_cast<std::int64_t>(t.unsigned_value);
  } else if (t.kind == TokenKind::signed_integer) {
    if (t.signed_value < min) return fail(invalid_value(c, t, name));
    out = t.signed_value;
  } else {
    return fail(invalid_type(c, t, name));
  }
  c.advance();
  return {};
}

// Hands back the token itself so that the caller can convert it to its own number type. The
// address is taken before advance() and used after it, so this depends on the cursor keeping
// passed tokens in place.
Result<const Token*> read_number(Cursor& c, std::string_view name) {
  const Token& t = c.peek();
  if (!is_number(t)) return fail(invalid_type(c, t, name));
  c.advance();
  return &t;
}

// Accepts a variant either as a string or as a map with one member that holds null, and gives its
// position in `names`. `from_text` changes the order of the checks and the wording of the errors,
// not which inputs are accepted.
Status read_variant(Cursor& c, std::span<const std::string> names, std::size_t& index, bool from_text,
                    std::string_view expected) {
  const auto find = [&](const Token& name) -> Result<std::size_t> {
    if (name.invalid_utf8) return fail(invalid_text(c, name));
    const std::string_view text = c.text(name);
    // An exact, case-sensitive match, so `names` must already be in the case that the JSON uses.
    const auto it = std::find(names.begin(), names.end(), text);
    if (it == names.end())
      return fail(c.fault_at(
          name,
          fmt::format("unknown variant `{}`{}, expected {}", shown_start(text), cut_note(text), variant_list(names))));
    return static_cast<std::size_t>(it - names.begin());
  };
  const Token& t = c.peek();
  if (t.kind == TokenKind::string) {
    Result<std::size_t> found = find(t);
    if (!found) return fail(found.error());
    c.advance();
    index = *found;
    return {};
  }
  const auto expected_value = [&](const Token& at) { return fail(c.fault_at(at, "expected value")); };
  if (t.kind != TokenKind::begin_object)
    return from_text ? expected_value(t) : fail(invalid_type(c, t, expected));
  if (from_text) {
    // Straight from the text: the name, its null, then the end of the map.
    c.advance();
    const Token& key = c.peek();
    if (key.kind == TokenKind::end_object) return expected_value(key);
    if (key.kind != TokenKind::key) return fail(c.syntax_fault(key));
    // On this path the name is judged before its value is seen: {"bad": 5} reports the unknown
    // variant, whatever follows it.
    Result<std::size_t> found = find(key);
    if (!found) return fail(found.error());
    c.advance();
    const Token& value = c.peek();
    if (value.kind == TokenKind::error) return fail(c.syntax_fault(value));
    if (value.kind != TokenKind::null) return fail(invalid_type(c, value, "unit"));
    c.advance();
    const Token& after = c.peek();
    // A second member is refused at its own key, whereas the path below blames the map as a whole.
    if (after.kind == TokenKind::key) return expected_value(after);
    if (after.kind != TokenKind::end_object) return fail(c.syntax_fault(after));
    c.advance();
    index = *found;
    return {};
  }
  // One member, named by the variant, holding null. Its count is checked first, then
  // its name, then its value.
  const auto single_key = [&] { return fail(c.fault_at(t, "invalid value: map, expected map with a single key")); };
  c.advance();
  const Token& key = c.peek();
  if (key.kind == TokenKind::end_object) return single_key();
  if (key.kind != TokenKind::key) return fail(c.syntax_fault(key));
  c.advance();
  const Token& value = c.peek();
  if (value.kind == TokenKind::error) return fail(c.syntax_fault(value));
  // Passes over the whole value, however deeply nested, so that the member count can be settled
  // before the name is judged. {"bad": 1, "x": 2} therefore fails for its two keys, and {"bad": 1}
  // for its name.
  if (Status s = c.skip_value(); !s) return s;
  const Token& after = c.peek();
  if (after.kind == TokenKind::key) return single_key();
  if (after.kind != TokenKind::end_object) return fail(c.syntax_fault(after));
  Result<std::size_t> found = find(key);
  if (!found) return fail(found.error());
  // `value` still refers to the token peeked before the skip, so a nested map or array is reported
  // by its opening token.
  if (value.kind != TokenKind::null) return fail(invalid_type(c, value, "unit"));
  c.advance();
  index = *found;
  return {};
}

// Builds a value of whatever kind comes next, calling itself for elements and members, so the call
// depth grows with the nesting of the text. `out` is assigned only when a value is complete; a
// fault deep inside leaves it as it was.
Status read_any(Cursor& c, Value& out) {
  const Token& t = c.peek();
  if (t.invalid_utf8) return fail(invalid_text(c, t));
  switch (t.kind) {
    case TokenKind::null: out = Value(); break;
    case TokenKind::boolean: out = Value(t.boolean); break;
    case TokenKind::unsigned_integer: out = Value(Number::of_unsigned(t.unsigned_value)); break;
    case TokenKind::signed_integer: out = Value(Number::of_signed(t.signed_value)); break;
    case TokenKind::floating: out = Value(Number::of_float(t.float_value)); break;
    case TokenKind::string: out = Value(std::string(c.text(t))); break;
    case TokenKind::begin_array: {
      c.advance();
      Array items;
      // Leaves the cursor on the closing bracket, which the advance() shared by all kinds then
      // steps over, just as it does for a scalar.
      while (c.peek().kind != TokenKind::end_array) {
        if (c.peek().kind == TokenKind::error) return fail(c.syntax_fault(c.peek()));
        Value item;
        if (Status s = read_any(c, item); !s) return s;
        items.push_back(std::move(item));
      }
      out = Value(std::move(items));
      break;
    }
    case TokenKind::begin_object: {
      c.advance();
      std::vector<Object::Member> members;
      for (;;) {
        const Token& key = c.peek();
        if (key.kind == TokenKind::end_object) break;
        if (key.kind != TokenKind::key) return fail(c.syntax_fault(key));
        if (key.invalid_utf8) return fail(invalid_text(c, key));
        c.advance();
        Value member;
        if (Status s = read_any(c, member); !s) return s;
        // The key's text is fetched only after its member has been read. Repeated keys are not
        // refused here: all members go to from_members in the order they were read.
        members.emplace_back(std::string(c.text(key)), std::move(member));
      }
      out = Value(Object::from_members(std::move(members)));
      break;
    }
    default: return fail(c.syntax_fault(t));
  }
  c.advance();
  return {};
}

// Only opens the array; the caller reads the elements and deals with the closing bracket.
Status begin_array(Cursor& c, std::string_view expected) {
  const Token& t = c.peek();
  if (t.kind != TokenKind::begin_array) return fail(invalid_type(c, t, expected));
  c.advance();
  return {};
}

// Called with the cursor on the first surplus element and `read` elements already taken. It counts
// the rest to report the true length: with room for 3 and 5 given, it skips 2 and says "invalid
// length 5". A fault met while skipping is returned in place of the length error.
std::string too_many_elements(Cursor& c, std::size_t read) {
  std::size_t length = read;
  while (c.peek().kind != TokenKind::end_array) {
    if (Status s = c.skip_value(); !s) return s.error();
    ++length;
  }
  return invalid_length(c, c.peek(), length, "fewer elements in array");
}

// Logs a warning and nothing more: the cursor does not move and the field is not touched, so both
// are left to the caller. Null is named as such here, where describe() would say "unit value".
void note_kept_default(const Cursor& c, const Token& t, std::string_view field) {
  const std::string what = t.kind == TokenKind::null ? "null" : describe(c, t);
  logging::logger("talvane::json")
      ->warn("{}", c.fault_at(t, fmt::format("`{}` keeps its default: {} is no finite number", field, what)));
}

}  // namespace talvane::json::detail
