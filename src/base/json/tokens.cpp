/*
 * Turns a JSON text, or a value already built, into one flat token list and moves a cursor along
 * it. For a text, RapidJSON pulls bytes from TextStream and calls Collector, which appends through
 * TokenBuilder; a fault on either side closes the list with `error`, a complete text closes it
 * with `end`. A value is walked recursively into the same token shapes, without source offsets.
 * Cursor relies on the closing token to stop, and Tokens::position turns a token's end offset back
 * into line and column.
 */
#include "json/tokens.hpp"

#include <rapidjson/error/error.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "json/utf8.hpp"
#include "json/value.hpp"
#include "util/assert.hpp"

namespace talvane::json {

// Stands outside the unnamed namespace because Tokens befriends talvane::json::TokenBuilder; a
// class of that name inside it would be another type, without access to the private members.
class TokenBuilder {
 public:
  explicit TokenBuilder(Tokens& out) : out_(out) {}

  Token& push(TokenKind kind, std::size_t end) {
    // The returned reference lasts only until the next push, which may move the tokens; callers
    // fill in the payload at once.
    Token& t = out_.tokens_.emplace_back();
    t.kind = kind;
    t.end = end;
    return t;
  }
  Token& push_text(TokenKind kind, std::string_view text, std::size_t end) {
    // Begin and size are stored in 32 bits, so the store's size after the append must fit as well.
    TALVANE_ASSERT(out_.store_.size() + text.size() <= std::numeric_limits<std::uint32_t>::max(),
                   "a token list holds less than 4 GiB of text");
    Token& t = push(kind, end);
    // Offsets are kept rather than views because the store may reallocate as it grows. After "ab",
    // a following "cde" gets begin 2 and size 3.
    t.text_begin = static_cast<std::uint32_t>(out_.store_.size());
    t.text_size = static_cast<std::uint32_t>(text.size());
    out_.store_.append(text);
    return t;
  }
  void set_source(std::string_view text) { out_.source_ = text; }

 private:
  Tokens& out_;
};

namespace {

// Containers that may be open at once: the 128th opens, the 129th is refused.
constexpr std::size_t max_depth = 128;

// A byte stream over the text; reads as NUL past the end, as the parser expects.
struct TextStream {
  using Ch = char;
  const char* begin;
  const char* cur;
  const char* end;
  Ch Peek() const { return cur == end ? '\0' : *cur; }
  Ch Take() { return cur == end ? '\0' : *cur++; }
  std::size_t Tell() const { return static_cast<std::size_t>(cur - begin); }
  // RapidJSON's stream concept asks for a writing half too, but uses it only when parsing in
  // place, so these do nothing.
  Ch* PutBegin() { return nullptr; }
  void Put(Ch) {}
  void Flush() {}
  std::size_t PutEnd(Ch*) { return 0; }
};

struct Fault {
  std::string message;
  std::size_t offset;
};

// Turns parser events into tokens; stops the parser (returns false) on faults of its
// own: nesting too deep, a number out of range.
class Collector {
 public:
  Collector(TokenBuilder& out, const TextStream& stream, bool mark_bad_utf8)
      : out_(out), stream_(stream), mark_bad_utf8_(mark_bad_utf8) {}

  bool Null() { return push(TokenKind::null); }
  bool Bool(bool b) {
    out_.push(TokenKind::boolean, stream_.Tell()).boolean = b;
    return true;
  }
  // Numbers arrive as text (kParseNumbersAsStringsFlag); these are never called.
  bool Int(int) { return false; }
  bool Uint(unsigned) { return false; }
  bool Int64(std::int64_t) { return false; }
  bool Uint64(std::uint64_t) { return false; }
  bool Double(double) { return false; }

  bool RawNumber(const char* s, rapidjson::SizeType length, bool) { return number({s, length}); }
  bool String(const char* s, rapidjson::SizeType length, bool) { return text(TokenKind::string, {s, length}); }
  bool Key(const char* s, rapidjson::SizeType length, bool) { return text(TokenKind::key, {s, length}); }
  bool StartObject() { return open('{', TokenKind::begin_object); }
  bool EndObject(rapidjson::SizeType) { return close(TokenKind::end_object); }
  bool StartArray() { return open('[', TokenKind::begin_array); }
  bool EndArray(rapidjson::SizeType) { return close(TokenKind::end_array); }

  const std::optional<Fault>& fault() const { return fault_; }
  // The innermost open container: '[', '{' or 0.
  char context() const { return open_.empty() ? 0 : open_.back(); }

 private:
  bool push(TokenKind kind) {
    out_.push(kind, stream_.Tell());
    return true;
  }
  bool text(TokenKind kind, std::string_view s) {
    Token& t = out_.push_text(kind, s, stream_.Tell());
    // Checked only when marking; otherwise of_text has the parser validate the encoding, and a bad
    // string stops the parse before this event.
    t.invalid_utf8 = mark_bad_utf8_ && utf8_error(s).has_value();
    return true;
  }
  // The parser reports a bracket before it consumes it.
  bool open(char bracket, TokenKind kind) {
    // Tested before the push, so a refused bracket leaves neither an entry in open_ nor a token.
    if (open_.size() == max_depth) {
      fault_ = Fault{"recursion limit exceeded", stream_.Tell()};
      return false;
    }
    open_.push_back(bracket);
    out_.push(kind, stream_.Tell() + 1);
    return true;
  }
  bool close(TokenKind kind) {
    open_.pop_back();
    out_.push(kind, stream_.Tell() + 1);
    return true;
  }

  // Whole numbers are held as unsigned or (when negative) signed 64-bit integers while
  // they fit; every other number in double precision, correctly rounded.
  bool number(std::string_view text) {
    const std::size_t end = stream_.Tell();
    const char* first = text.data();
    const char* last = first + text.size();
    // Without a point or exponent the text is digits after at most a minus, so from_chars can fail
    // only by range. 18446744073709551615 stays unsigned; 18446744073709551616 falls through to
    // the double below.
    const bool integral = text.find_first_of(".eE") == std::string_view::npos;
    const bool negative = text.front() == '-';
    if (integral && !negative) {
      std::uint64_t u = 0;
      if (std::from_chars(first, last, u).ec == std::errc()) {
        out_.push(TokenKind::unsigned_integer, end).unsigned_value = u;
        return true;
      }
    } else if (integral && text != "-0") {  // "-0" keeps its sign as a float
      std::int64_t i = 0;
      if (std::from_chars(first, last, i).ec == std::errc()) {
        out_.push(TokenKind::signed_integer, end).signed_value = i;
        return true;
      }
    }
    double d = 0.0;
    const auto result = std::from_chars(first, last, d);
    // This error code does not tell overflow from underflow; strtod does, but needs a terminated
    // copy. 1e400 gives HUGE_VAL and is refused, 1e-400 gives 0 and is kept.
    if (result.ec == std::errc::result_out_of_range) {
      // Underflow reads as the nearest subnormal or zero; overflow is refused.
      const std::string copy(text);
      d = std::strtod(copy.c_str(), nullptr);
      if (d == HUGE_VAL || d == -HUGE_VAL) {
        // The number is already consumed, so its length is taken off to reach its first byte: in
        // `[1e400]`, 6 - 5 = 1.
        fault_ = Fault{"number out of range", end - text.size()};
        return false;
      }
    } else {
      TALVANE_ASSERT(result.ec == std::errc() && result.ptr == last, "the parser hands over well-formed numbers");
    }
    out_.push(TokenKind::floating, end).float_value = d;
    return true;
  }

  TokenBuilder& out_;
  const TextStream& stream_;
  bool mark_bad_utf8_;
  // One bracket for each open container, innermost last; serves both the depth limit and
  // context().
  std::vector<char> open_;
  std::optional<Fault> fault_;
};

std::string syntax_message(rapidjson::ParseErrorCode code, std::size_t offset, std::string_view text,
                           char context) {
  using namespace rapidjson;
  // Comes first because at the end of the text the place says more than the code: `[1,` fails at
  // offset 3 of 3 and reads as an unfinished list. It also keeps text[offset] below in range.
  if (offset >= text.size()) {
    if (code == kParseErrorStringMissQuotationMark) return "EOF while parsing a string";
    if (context == '[') return "EOF while parsing a list";
    if (context == '{') return "EOF while parsing an object";
    return "EOF while parsing a value";
  }
  const bool control = static_cast<unsigned char>(text[offset]) < 0x20;
  switch (code) {
    case kParseErrorDocumentEmpty:
    case kParseErrorValueInvalid: return "expected value";
    case kParseErrorDocumentRootNotSingular: return "trailing characters";
    case kParseErrorObjectMissName: return "key must be a string";
    case kParseErrorObjectMissColon: return "expected `:`";
    case kParseErrorObjectMissCommaOrCurlyBracket: return "expected `,` or `}`";
    case kParseErrorArrayMissCommaOrSquareBracket: return "expected `,` or `]`";
    case kParseErrorStringUnicodeEscapeInvalidHex: return "invalid escape";
    case kParseErrorStringUnicodeSurrogateInvalid: return "lone leading surrogate in hex escape";
    case kParseErrorStringEscapeInvalid:
    // A raw NUL inside a string looks like the end of input to the parser, which then reports a
    // missing quotation mark before the text's real end; the byte at the offset tells this from a
    // bad escape.
    case kParseErrorStringMissQuotationMark:
      return control ? "control character (\\u0000-\\u001F) found while parsing a string" : "invalid escape";
    case kParseErrorStringInvalidEncoding: return "invalid unicode code point";
    case kParseErrorNumberTooBig: return "number out of range";
    case kParseErrorNumberMissFraction:
    case kParseErrorNumberMissExponent: return "invalid number";
    default: return "syntax error";
  }
}

bool is_whitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Recurses once per nesting level and gives each token end 0, as a value has no source. {"a":[1]}
// becomes begin_object, key, begin_array, unsigned_integer, end_array, end_object.
void push_value(TokenBuilder& out, const Value& v) {
  switch (v.kind()) {
    case Value::Kind::null: out.push(TokenKind::null, 0); return;
    case Value::Kind::boolean: out.push(TokenKind::boolean, 0).boolean = *v.if_bool(); return;
    case Value::Kind::number: {
      const Number& n = *v.if_number();
      switch (n.kind()) {
        case Number::Kind::unsigned_integer:
          out.push(TokenKind::unsigned_integer, 0).unsigned_value = n.unsigned_value();
          return;
        case Number::Kind::signed_integer:
          out.push(TokenKind::signed_integer, 0).signed_value = n.signed_value();
          return;
        case Number::Kind::floating: out.push(TokenKind::floating, 0).float_value = n.float_value(); return;
      }
      return;
    }
    case Value::Kind::string: out.push_text(TokenKind::string, *v.if_string(), 0); return;
    case Value::Kind::array:
      out.push(TokenKind::begin_array, 0);
      for (const Value& e : *v.if_array()) push_value(out, e);
      out.push(TokenKind::end_array, 0);
      return;
    case Value::Kind::object:
      out.push(TokenKind::begin_object, 0);
      for (const auto& [key, member] : *v.if_object()) {
        out.push_text(TokenKind::key, key, 0);
        push_value(out, member);
      }
      out.push(TokenKind::end_object, 0);
      return;
  }
}

}  // namespace

Tokens Tokens::of_text(std::string_view text, BadUtf8 bad_utf8) {
  Tokens tokens;
  TokenBuilder out(tokens);
  out.set_source(text);
  TextStream stream{text.data(), text.data(), text.data() + text.size()};
  Collector collector(out, stream, bad_utf8 == BadUtf8::marked);
  rapidjson::Reader reader;
  // Iterative parsing keeps nesting off the call stack, stopping when done leaves what follows the
  // value to the check further down, and numbers as strings let Collector choose their type.
  constexpr unsigned flags =
      rapidjson::kParseIterativeFlag | rapidjson::kParseStopWhenDoneFlag | rapidjson::kParseNumbersAsStringsFlag;
  if (bad_utf8 == BadUtf8::marked)
    reader.Parse<flags>(stream, collector);
  else
    reader.Parse<flags | rapidjson::kParseValidateEncodingFlag>(stream, collector);
  // A syntax fault's position takes the offending byte as read.
  const auto fault = [&](std::string_view message, std::size_t offset) {
    // Clamped because a fault at the end has no byte to take: for `[1,` offset 3 gives min(4, 3) =
    // 3.
    out.push_text(TokenKind::error, message, std::min(offset + 1, text.size()));
  };
  if (reader.HasParseError()) {
    // Termination is RapidJSON's code for a handler that returned false; the reason is then held
    // by the collector.
    if (reader.GetParseErrorCode() == rapidjson::kParseErrorTermination && collector.fault())
      fault(collector.fault()->message, collector.fault()->offset);
    else
      fault(syntax_message(reader.GetParseErrorCode(), reader.GetErrorOffset(), text, collector.context()),
            reader.GetErrorOffset());
    return tokens;
  }
  // The parser stopped right after the value, so the stream's place is where the rest begins.
  std::size_t rest = stream.Tell();
  while (rest < text.size() && is_whitespace(text[rest])) ++rest;
  if (rest < text.size())
    fault("trailing characters", rest);
  else
    out.push(TokenKind::end, text.size());
  return tokens;
}

// Leaves source_ unset, which is what makes position() return an empty string for these tokens.
Tokens Tokens::of_value(const Value& value) {
  Tokens tokens;
  TokenBuilder out(tokens);
  push_value(out, value);
  out.push(TokenKind::end, 0);
  return tokens;
}

std::string Tokens::position(const Token& t) const {
  if (!source_) return {};
  // After the bytes read so far: a line ends with its newline, a column counts bytes.
  const std::string_view read = source_->substr(0, std::min(t.end, source_->size()));
  const std::size_t newline = read.rfind('\n');
  const std::size_t line = 1 + static_cast<std::size_t>(std::count(read.begin(), read.end(), '\n'));
  const std::size_t column = newline == std::string_view::npos ? read.size() : read.size() - newline - 1;
  return fmt::format(" at line {} column {}", line, column);
}

void Cursor::advance() {
  TALVANE_ASSERT(peek().kind != TokenKind::end && peek().kind != TokenKind::error,
                 "a reader never passes the end of its tokens");
  ++index_;
}

std::string Cursor::fault_at(const Token& t, std::string_view message) const {
  return std::string(message) + tokens_->position(t);
}

// Counts open containers and stops once the count is back at 0, so a scalar takes one step; over
// `[1,[2]]` the depth goes 1, 1, 2, 2, 1, 0. An `error` token fails before the advance, so the
// cursor stays on it.
Status Cursor::skip_value() {
  std::size_t depth = 0;
  do {
    const Token& t = peek();
    switch (t.kind) {
      case TokenKind::error: return fail(syntax_fault(t));
      case TokenKind::begin_array:
      case TokenKind::begin_object: ++depth; break;
      case TokenKind::end_array:
      case TokenKind::end_object: --depth; break;
      default: break;
    }
    advance();
  } while (depth > 0);
  return {};
}

}  // namespace talvane::json
