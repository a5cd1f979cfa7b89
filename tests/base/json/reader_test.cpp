/*
 * Pins down what the JSON parser, the writer and the UTF-8 helpers accept, refuse and print,
 * mostly through tables of inputs with their exact results. Parser cases compare the whole error
 * message with its line and column, or look inside the parsed tree for number kinds, key order and
 * decoded bytes. Writer cases build a tree by hand, compare its text and parse that text back. The
 * UTF-8 cases tie the checker to the repairer, whose output must pass the checker.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>

#include "json/read.hpp"
#include "json/utf8.hpp"
#include "json/value.hpp"
#include "json/write.hpp"

namespace talvane::json {
namespace {

// A text that parses gives the word "parsed", so a case that should have failed shows up as a
// plain mismatch and the error of a good result is never read.
std::string error_of(std::string_view text) {
  auto v = parse(text);
  return v ? "parsed" : v.error();
}

TEST(JsonReader, RefusesMalformedTextWithPosition) {
  struct Case {
    // A std::string, not a char pointer, because one case holds a NUL byte that must count as part
    // of the text.
    std::string text;
    const char* error;
  };
  // Columns start at 1 and point at the offending character, while at the end of the text they
  // give the length of the last line, so three spaces report column 3. An out-of-range number is
  // reported at its first digit: in `[1e400]` that is column 2.
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"[1, 2", "EOF while parsing a list at line 1 column 5"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\": 1 \"b\": 2}", "expected `,` or `}` at line 1 column 9"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{1: 2}", "key must be a string at line 1 column 2"},
      {"[1,]", "expected value at line 1 column 4"},
      {"{\"a\": NaN}", "expected value at line 1 column 7"},
      {"[Infinity]", "expected value at line 1 column 2"},
      {"// note\n{}", "expected value at line 1 column 1"},
      {"{}\n  x", "trailing characters at line 2 column 3"},
      {"{} {}", "trailing characters at line 1 column 4"},
      {std::string("{}\0", 3), "trailing characters at line 1 column 3"},
      {"[01]", "expected `,` or `]` at line 1 column 3"},
      {"[1.]", "invalid number at line 1 column 4"},
      {"[1e400]", "number out of range at line 1 column 2"},
      {"[\"a\tb\"]", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 4"},
      {"[\"\\x\"]", "invalid escape at line 1 column 3"},
      {"[\"\\ud800\"]", "lone leading surrogate in hex escape at line 1 column 3"},
      {"[\"\xff\"]", "invalid unicode code point at line 1 column 3"},
      {"[\n1,\n\n  tru]", "expected value at line 4 column 6"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.error) << c.text;
}

TEST(JsonReader, NestingStopsAt128Levels) {
  const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(parse(nested(128)));
  // The bracket that would open level 129 is the one reported. In the object case below, `{"skip":
  // ` takes nine columns and the first level, so the 128th bracket is refused, at column 9 + 128 =
  // 137.
  EXPECT_EQ(error_of(nested(129)), "recursion limit exceeded at line 1 column 129");
  // Deep nesting of a value no reader wants is refused all the same; the object
  // around it is a level of its own.
  EXPECT_EQ(from_text<Value>("{\"skip\": " + nested(200) + "}").error(),
            "recursion limit exceeded at line 1 column 137");
}

TEST(JsonReader, ValuesKeepKindsAndSortKeys) {
  // The integer 18446744073709551616 is 2^64, one more than 64 unsigned bits hold, so it becomes a
  // float. 1e-400 is too small for a double and reads as 0.0, unlike 1e400, which is refused.
  const auto v = parse(R"({"b": 1, "a": [5, -5, 5.0, -0, 18446744073709551616, 1e-400], "c": null, "b": "last"})");
  ASSERT_TRUE(v) << v.error();
  const Object& o = *v->if_object();
  // Joining the keys checks order and uniqueness at once: the text gives b, a, c, b and the object
  // yields "abc".
  std::string keys;
  for (const auto& [k, member] : o) keys += k;
  EXPECT_EQ(keys, "abc");
  EXPECT_EQ(*o.find("b"), Value("last"));  // the last of a repeated key counts
  const Array& a = *o.find("a")->if_array();
  ASSERT_EQ(a.size(), 6u);
  EXPECT_EQ(a[0], Value(Number::of_unsigned(5)));
  EXPECT_EQ(a[1], Value(Number::of_signed(-5)));
  EXPECT_EQ(a[2], Value(Number::of_float(5.0)));
  // Compared by bits because -0.0 == 0.0 holds, so a lost sign would go unnoticed in an ordinary
  // comparison.
  EXPECT_EQ(std::bit_cast<std::uint64_t>(a[3].if_number()->float_value()), std::bit_cast<std::uint64_t>(-0.0));
  EXPECT_EQ(a[4], Value(Number::of_float(18446744073709551616.0)));
  EXPECT_EQ(a[5], Value(Number::of_float(0.0)));
  EXPECT_TRUE(o.find("c")->is_null());
  EXPECT_EQ(o.find("d"), nullptr);
}

TEST(JsonReader, StringsDecodeEscapes) {
  const auto v = parse(R"(["a\"b\\c\/d\n\u00e9\ud83d\ude00\u0000"])");
  ASSERT_TRUE(v) << v.error();
  // The surrogate pair becomes one four-byte sequence. The explicit length of 15 (8 ASCII bytes,
  // 2, 4 and the NUL) keeps the final NUL, which a plain literal would drop.
  EXPECT_EQ(*(*v->if_array())[0].if_string(), std::string("a\"b\\c/d\n\xc3\xa9\xf0\x9f\x98\x80\0", 15));
}

TEST(JsonWriter, LaysOutPrettyAndCompactText) {
  // Keys go in out of order, z before y, so the expected text also shows that the output is
  // sorted. Empty containers stay on one line even in the pretty layout.
  Object inner;
  inner.insert_or_assign("z", Value(Array{}));
  inner.insert_or_assign("y", Value(Object{}));
  Object root;
  root.insert_or_assign("list", Value(Array{Value(1), Value(-2), Value(0.5), Value(nullptr), Value(true)}));
  root.insert_or_assign("inner", Value(std::move(inner)));
  root.insert_or_assign("text", Value("tab\there \"q\" \x01"));
  root.insert_or_assign("nan", Value(std::numeric_limits<double>::quiet_NaN()));
  const Value v(std::move(root));

  EXPECT_EQ(to_text(v, Layout::pretty).value(),
            "{\n"
            "  \"inner\": {\n"
            "    \"y\": {},\n"
            "    \"z\": []\n"
            "  },\n"
            "  \"list\": [\n"
            "    1,\n"
            "    -2,\n"
            "    0.5,\n"
            "    null,\n"
            "    true\n"
            "  ],\n"
            "  \"nan\": null,\n"
            "  \"text\": \"tab\\there \\\"q\\\" \\u0001\"\n"
            "}");
  const auto compact = to_text(v, Layout::compact);
  EXPECT_EQ(compact.value(),
            R"({"inner":{"y":{},"z":[]},"list":[1,-2,0.5,null,true],"nan":null,"text":"tab\there \"q\" \u0001"})");
  // What is written reads back as the same value (the NaN as null).
  Value expected = v;
  *expected.if_object()->find("nan") = Value();
  EXPECT_EQ(parse(*compact).value(), expected);
}

TEST(JsonWriter, RefusesStringsThatAreNotUtf8) {
  Object o;
  // "50mm " is five bytes long, which puts the bad byte at index 5.
  o.insert_or_assign("lens", Value("50mm \xff"));
  EXPECT_EQ(to_text(Value(o)).error(),
            "cannot write a string that is not valid UTF-8: invalid utf-8 sequence of 1 bytes from index 5");
  // Keys are checked as well as values: this one is a lead byte with nothing after it.
  Object k;
  k.insert_or_assign("\xc3", Value(1));
  EXPECT_FALSE(to_text(Value(k), Layout::compact));
}

TEST(JsonUtf8, DescribesTheFirstInvalidSequence) {
  struct Case {
    std::string bytes;
    const char* error;  // null: valid
  };
  // The reported length covers the part of a sequence that was still well formed. E2 82 followed
  // by "A" gives 2 bytes, while the same two bytes at the end of the text are called incomplete.
  // Some literals are split before the "A" because a hex escape would otherwise take it as another
  // digit.
  const Case cases[] = {
      {"plain ascii", nullptr},
      {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", nullptr},
      {"ab\xff", "invalid utf-8 sequence of 1 bytes from index 2"},
      {"\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xc0\xaf", "invalid utf-8 sequence of 1 bytes from index 0"},       // overlong
      {"\xed\xa0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},   // surrogate
      {"\xf4\x90\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},  // past U+10FFFF
      {"x\xe2\x82" "A", "invalid utf-8 sequence of 2 bytes from index 1"},
      {"\xf0\x9f\x98" "A", "invalid utf-8 sequence of 3 bytes from index 0"},
      {"ok\xe2\x82", "incomplete utf-8 byte sequence from index 2"},
      {"\xf0", "incomplete utf-8 byte sequence from index 0"},
  };
  for (const auto& c : cases) {
    const auto e = utf8_error(c.bytes);
    // The fallback word "valid" turns a wrongly accepted input into a readable mismatch.
    if (c.error)
      EXPECT_EQ(e.value_or("valid"), c.error);
    else
      EXPECT_FALSE(e) << *e;
  }
}

TEST(Utf8, InvalidPartsBecomeOneReplacementCharacterEach) {
  struct Case {
    const char* bytes;
    const char* repaired;
  };
  // EF BF BD is U+FFFD in UTF-8. One stands for each invalid sequence, not for each byte: C0 AF
  // gives two, but the cut-short F0 9F 98 gives one.
  const Case cases[] = {
      {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
      {"ab\xff", "ab\xef\xbf\xbd"},
      {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},  // two stray bytes
      {"x\xe2\x82" "A", "x\xef\xbf\xbd" "A"},     // one cut-short sequence
      {"\xf0\x9f\x98" "A", "\xef\xbf\xbd" "A"},
      {"ok\xe2\x82", "ok\xef\xbf\xbd"},
      {"Nikkor \xb5m", "Nikkor \xef\xbf\xbdm"},  // a Latin-1 byte
  };
  for (const auto& c : cases) {
    EXPECT_EQ(valid_utf8(c.bytes), c.repaired) << c.bytes;
    EXPECT_FALSE(utf8_error(valid_utf8(c.bytes)));
  }
}

}  // namespace
}  // namespace talvane::json
