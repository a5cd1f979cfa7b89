#pragma once
// A JSON text or value as a flat list of tokens, which the typed readers pull one at a
// time. Reading a text checks its syntax strictly (no comments, no NaN, no trailing
// commas, UTF-8 strings, nesting at most 128 deep, nothing but whitespace after the
// value) and ends the list at the first fault with an `error` token, so that a reader
// reports whichever fault comes first in the text, its own or the syntax's.
//
// Positions: a fault is reported with " at line {} column {}", the place after the last
// byte read (lines from 1, columns in bytes): the end of the token at which it was
// found, or for a syntax fault the offending byte, or the end of the text. Tokens made
// from a value carry no position.
//
// A text may also be read with its strings marked rather than refused when they are not
// valid UTF-8 (`BadUtf8::marked`): such a string or key is a token of its own, which
// every typed reader refuses as it would refuse a value of the wrong type, so that a
// reader that passes over a bad value loses that value alone.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace talvane::json {

class Value;

enum class TokenKind : std::uint8_t {
  null,
  boolean,
  unsigned_integer,
  signed_integer,  // always negative
  floating,
  string,
  begin_array,
  end_array,
  begin_object,
  key,
  end_object,
  end,    // after the value: only whitespace followed it
  error,  // a syntax fault; its text is the message
};

struct Token {
  TokenKind kind = TokenKind::end;
  bool boolean = false;
  bool invalid_utf8 = false;  // a string or key whose text is not UTF-8 (marked texts only)
  std::uint64_t unsigned_value = 0;
  std::int64_t signed_value = 0;
  double float_value = 0.0;
  std::uint32_t text_begin = 0;  // string, key or error message, in the list's text store
  std::uint32_t text_size = 0;
  std::size_t end = 0;  // source offset just past the token (text sources only)
};

enum class BadUtf8 : std::uint8_t { fault, marked };

class Tokens {
 public:
  // The text must outlive the list (positions are counted in it).
  static Tokens of_text(std::string_view text, BadUtf8 bad_utf8 = BadUtf8::fault);
  static Tokens of_value(const Value& value);

  const std::vector<Token>& list() const { return tokens_; }
  std::string_view text(const Token& t) const { return std::string_view(store_).substr(t.text_begin, t.text_size); }
  // " at line {} column {}" for a token of a text, "" for a token of a value.
  std::string position(const Token& t) const;

 private:
  friend class TokenBuilder;
  std::vector<Token> tokens_;
  std::string store_;
  std::optional<std::string_view> source_;
};

// Reads a token list front to back.
// What a read forgives, for every record it meets below the cursor. A look, a preset or
// a patch forgives nothing: a field that holds null, a number beyond its type or a key
// written twice makes the read fail. The settings file, which people edit by hand, reads
// with both on, so that one stray value does not cost the user every setting.
struct Forgiving {
  bool non_finite_keeps_default = false;  // null or a number beyond the field: its default, a warning
  bool last_key_wins = false;             // of a key written twice, the later member counts
};

class Cursor {
 public:
  explicit Cursor(const Tokens& tokens, Forgiving forgiving = {}) : tokens_(&tokens), forgiving_(forgiving) {}

  const Forgiving& forgiving() const { return forgiving_; }

  // The next token; the list always ends with `end` or `error`, which are never passed.
  const Token& peek() const { return tokens_->list()[index_]; }
  void advance();
  // The token consumed last (the first token before any).
  const Token& last() const { return tokens_->list()[index_ == 0 ? 0 : index_ - 1]; }

  std::string_view text(const Token& t) const { return tokens_->text(t); }
  // `message` followed by the position of `t`.
  std::string fault_at(const Token& t, std::string_view message) const;
  // The syntax message of an `error` token, with its position.
  std::string syntax_fault(const Token& t) const { return fault_at(t, text(t)); }

  // Passes over one whole value, whatever it holds.
  Status skip_value();

  // Where the cursor is, to come back to with rewind().
  std::size_t mark() const { return index_; }
  void rewind(std::size_t mark) { index_ = mark; }

 private:
  const Tokens* tokens_;
  std::size_t index_ = 0;
  Forgiving forgiving_;
};

}  // namespace talvane::json
