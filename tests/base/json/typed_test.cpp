/*
 * Checks how C++ records are read from and written to JSON through the field list each one
 * declares in visit and the rules in its json_form. Sample is lenient and holds many kinds of
 * field, Inner is nested inside it with another enum case, and Strict refuses missing keys.
 * Records travel as text or through a generic value tree, and both routes are expected to agree on
 * results and on errors, apart from the position. Results are mostly compared as compact text. The
 * last test drives the record reader one member at a time over a token cursor.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/form.hpp"
#include "json/read.hpp"
#include "json/write.hpp"
#include "record/field.hpp"

namespace talvane::json::typed_test {

// The two enums are declared in opposite naming styles, so the renaming is exercised in both
// directions.
enum class Shade : std::uint8_t { Light, DarkGrey, Cam16Ucs };
enum class Mode : std::uint8_t { layered, whole_look };

}  // namespace talvane::json::typed_test

namespace talvane::record {
// A specialisation has to stand in the namespace of its primary template, which is why the test
// namespace is closed here and opened again below. The names follow the order of the enumerators.
template <>
struct EnumNames<json::typed_test::Shade> {
  static constexpr std::array<std::string_view, 3> names{"Light", "DarkGrey", "Cam16Ucs"};
};
template <>
struct EnumNames<json::typed_test::Mode> {
  static constexpr std::array<std::string_view, 2> names{"layered", "whole_look"};
};
}  // namespace talvane::record

namespace talvane::json::typed_test {
namespace {

using record::field;

// The order of the fields in visit matters twice: it is the order in which they are written, and
// it gives each one its place when the record is read from an array, as in `[0.5]` for gain alone.
struct Inner {
  float gain = 1.5f;
  bool on = true;
  Mode mode = Mode::layered;
  template <class V>
  void visit(V& v) {
    v(field(gain, "gain"));
    v(field(on, "on"));
    v(field(mode, "mode"));
  }
  // The name appears in messages such as "expected struct Inner". The enum case covers this
  // record's own fields, so mode is written "WholeLook" even inside a snake_case record.
  static constexpr Form json_form{"Inner", Missing::defaults, EnumCase::upper_camel_case};
};

// A lenient record with a field of every kind.
struct Sample {
  float f32 = 0.25f;
  double f64 = 0.5;
  std::uint8_t byte = 7;
  std::uint32_t count = 3;
  std::int32_t offset = -2;
  std::uint64_t big = 4;
  bool flag = false;
  std::string text = "abc";
  Shade shade = Shade::DarkGrey;
  std::optional<float> maybe;
  std::vector<float> list{1.0f};
  std::array<float, 3> triple{0.1f, 0.2f, 0.3f};
  Inner inner{.gain = 2.0f};  // differs from Inner's own default
  std::optional<Inner> spare;
  std::vector<Inner> inners;
  std::vector<std::optional<Shade>> shades;

  template <class V>
  void visit(V& v) {
    v(field(f32, "f32"));
    v(field(f64, "f64"));
    v(field(byte, "byte"));
    // Clamping corrects a number instead of refusing it, so 50 is read as 10. A number that does
    // not fit the type, such as 4294967296, is still an error.
    v(field(count, "count").clamp(1u, 10u));
    v(field(offset, "offset"));
    v(field(big, "big"));
    v(field(flag, "flag"));
    v(field(text, "text"));
    v(field(shade, "shade"));
    v(field(maybe, "maybe"));
    v(field(list, "list"));
    v(field(triple, "triple"));
    v(field(inner, "inner"));
    v(field(spare, "spare"));
    v(field(inners, "inners"));
    v(field(shades, "shades"));
  }
  static constexpr Form json_form{"Sample", Missing::defaults, EnumCase::snake_case};
};

// Covers three ways a key may be absent: a must be present, note becomes null and not "preset",
// and b keeps its default of 9. In array form the optional note is needed too: `[1]` is refused,
// while `[1, null, 3]` and `[1, "n"]` are read.
struct Strict {
  float a = 0.0f;
  std::optional<std::string> note = "preset";
  std::int32_t b = 9;
  template <class V>
  void visit(V& v) {
    v(field(a, "a"));
    v(field(note, "note"));
    v(field(b, "b").or_default());
  }
  static constexpr Form json_form{"Strict", Missing::refused};
};

// These records define no equality, so the tests compare this text instead.
std::string compact(const auto& record) { return to_text(record, Layout::compact).value(); }

// Fills the fields with values that are easily damaged on the way: integer extremes, a negative
// zero, the smallest subnormal, characters that need escapes and an empty optional inside a list.
// The count stays at 10, the top of its clamp, because a larger one would come back changed.
// Infinities and NaN are left out since they are written as null.
Sample unusual_sample() {
  Sample s;
  s.f32 = 0.1f;
  s.f64 = 1e-300;
  s.byte = 255;
  s.count = 10;
  s.offset = std::numeric_limits<std::int32_t>::min();
  s.big = std::numeric_limits<std::uint64_t>::max();
  s.flag = true;
  s.text = "quote \" slash \\ tab \t é";
  s.shade = Shade::Cam16Ucs;
  s.maybe = -0.0f;
  s.list = {std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::max(), 16777216.0f};
  s.triple = {1e-7f, 3.0f, -2.5f};
  s.inner = {.gain = 0.7f, .on = false, .mode = Mode::whole_look};
  s.spare = Inner{.gain = 1e20f};
  s.inners = {Inner{}, Inner{.gain = 0.05f}};
  s.shades = {Shade::Light, std::nullopt};
  return s;
}

// Compact text is a faithful image of a record: distinct f32 values have distinct
// shortest texts, so equal texts mean equal records.
TEST(JsonTyped, RecordsRoundTripLosslessly) {
  const Sample s = unusual_sample();
  const std::string reference = compact(s);
  // Layout may change the white space but not the record, so both texts must lead back to the same
  // reference.
  for (Layout layout : {Layout::compact, Layout::pretty}) {
    const auto back = from_text<Sample>(to_text(s, layout).value());
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(compact(*back), reference);
  }
  // This route turns each f32 into a double and back, which loses nothing because a double holds
  // any finite float exactly.
  const auto through_value = from_value<Sample>(to_value(s));
  ASSERT_TRUE(through_value) << through_value.error();
  EXPECT_EQ(compact(*through_value), reference);
  // The value tree sorts its keys, so this text lists the fields in another order than visit does,
  // and reading must not depend on that order.
  const auto through_value_text = from_text<Sample>(to_text(to_value(s)).value());
  ASSERT_TRUE(through_value_text) << through_value_text.error();
  EXPECT_EQ(compact(*through_value_text), reference);
}

TEST(JsonTyped, WritesFieldsInOrderWithTheirForms) {
  Sample s;
  s.inners = {Inner{.mode = Mode::whole_look}};
  s.shades = {std::nullopt, Shade::Light};
  // With no layout given, the pretty one is used. Whole floats keep a ".0", which sets 2.0 apart
  // from the integer 3, and the two enum cases appear side by side in "dark_grey" and "Layered".
  EXPECT_EQ(to_text(s).value(),
            "{\n"
            "  \"f32\": 0.25,\n"
            "  \"f64\": 0.5,\n"
            "  \"byte\": 7,\n"
            "  \"count\": 3,\n"
            "  \"offset\": -2,\n"
            "  \"big\": 4,\n"
            "  \"flag\": false,\n"
            "  \"text\": \"abc\",\n"
            "  \"shade\": \"dark_grey\",\n"
            "  \"maybe\": null,\n"
            "  \"list\": [\n"
            "    1.0\n"
            "  ],\n"
            "  \"triple\": [\n"
            "    0.1,\n"
            "    0.2,\n"
            "    0.3\n"
            "  ],\n"
            "  \"inner\": {\n"
            "    \"gain\": 2.0,\n"
            "    \"on\": true,\n"
            "    \"mode\": \"Layered\"\n"
            "  },\n"
            "  \"spare\": null,\n"
            "  \"inners\": [\n"
            "    {\n"
            "      \"gain\": 1.5,\n"
            "      \"on\": true,\n"
            "      \"mode\": \"WholeLook\"\n"
            "    }\n"
            "  ],\n"
            "  \"shades\": [\n"
            "    null,\n"
            "    \"light\"\n"
            "  ]\n"
            "}");
}

TEST(JsonTyped, ValueFormWidensFloatsAndSortsKeys) {
  Inner i{.gain = 0.1f};
  // The double nearest to 0.1f is not the one nearest to 0.1, so the value form shows the extra
  // digits. Written straight from the record, the same field needs only "0.1", the shortest text
  // that gives back that f32.
  EXPECT_EQ(to_text(to_value(i), Layout::compact).value(), R"({"gain":0.10000000149011612,"mode":"Layered","on":true})");
  EXPECT_EQ(compact(i), R"({"gain":0.1,"on":true,"mode":"Layered"})");
  i.gain = std::numeric_limits<float>::infinity();
  EXPECT_EQ(compact(i), R"({"gain":null,"on":true,"mode":"Layered"})");
  // A non-finite number is written null, which does not read back as a number.
  EXPECT_EQ(from_value<Inner>(to_value(i)).error(), "invalid type: unit value, expected f32");
}

TEST(JsonTyped, MissingKeysFollowTheRecordForm) {
  struct Case {
    const char* text;
    const char* expected;  // the record read, as compact text
  };
  // Kept in a named string because the cases below store pointers into it.
  const std::string defaults = compact(Sample{});
  // An empty array counts as a record with nothing given. Keys are matched with their case, so
  // "Flag" is an unknown key and is passed over like any other, nested content included.
  const Case lenient[] = {
      {"{}", defaults.c_str()},
      {"[]", defaults.c_str()},
      {R"({"unknown": [1, {"deep": null}], "Flag": true})", defaults.c_str()},
  };
  for (const auto& c : lenient) {
    const auto r = from_text<Sample>(c.text);
    ASSERT_TRUE(r) << c.text << ": " << r.error();
    EXPECT_EQ(compact(*r), c.expected) << c.text;
  }

  // A missing sub-record comes from the outer defaults, a present one fills its own
  // missing keys from its own defaults.
  EXPECT_EQ(from_text<Sample>("{}")->inner.gain, 2.0f);
  // Once the key is present, the outer record's 2.0 no longer matters and Inner's own 1.5 applies.
  EXPECT_EQ(from_text<Sample>(R"({"inner": {}})")->inner.gain, 1.5f);
  EXPECT_EQ(from_text<Sample>(R"({"inner": [0.5]})")->inner.gain, 0.5f);

  // The first case gives only a: note comes out as null although the member starts as "preset",
  // while b falls back to 9.
  const Case strict[] = {
      {R"({"a": 1})", R"({"a":1.0,"note":null,"b":9})"},
      {R"({"b": -4, "a": 2, "note": "x", "other": 1})", R"({"a":2.0,"note":"x","b":-4})"},
      {R"([1, "n"])", R"({"a":1.0,"note":"n","b":9})"},
      {R"([1, null, 3])", R"({"a":1.0,"note":null,"b":3})"},
  };
  for (const auto& c : strict) {
    const auto r = from_text<Strict>(c.text);
    ASSERT_TRUE(r) << c.text << ": " << r.error();
    EXPECT_EQ(compact(*r), c.expected) << c.text;
  }
}

TEST(JsonTyped, ReadsValuesInEveryAcceptedForm) {
  // Covers the looser spellings: integers for floats, a variant as a map with one key and a null,
  // and a record as an array that stops early.
  const auto r = from_text<Sample>(
      R"({"f32": 5, "f64": -3, "byte": 255, "count": 50, "big": 18446744073709551615, "shade": {"cam16_ucs": null},
          "maybe": 2.5e-1, "inner": {"mode": {"WholeLook": null}}, "spare": [3, false]})");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->f32, 5.0f);
  EXPECT_EQ(r->f64, -3.0);
  EXPECT_EQ(r->byte, 255);
  EXPECT_EQ(r->count, 10u);  // clamped
  EXPECT_EQ(r->big, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(r->shade, Shade::Cam16Ucs);
  EXPECT_EQ(r->maybe, 0.25f);
  EXPECT_EQ(r->inner.mode, Mode::whole_look);
  ASSERT_TRUE(r->spare);
  EXPECT_EQ(r->spare->gain, 3.0f);
  EXPECT_FALSE(r->spare->on);
  // A decimal text is read to double precision, then rounded to single: just above the
  // midpoint of 1 and the next float, it rounds to the midpoint first, then to even.
  EXPECT_EQ(from_text<float>("1.00000005960464477539062500001").value(), 1.0f);
  // 16777217 is 2^24 + 1, which a float cannot hold. It lies midway between two floats and rounds
  // to the even one, 16777216.
  EXPECT_EQ(from_text<float>("16777217").value(), 16777216.0f);
}

TEST(JsonTyped, RefusesMalformedValues) {
  struct Case {
    const char* text;
    const char* error;
  };
  // A wrong scalar is reported at its last character: in `{"byte": 256}` the 6 is in column 12. A
  // list or map of the wrong type is reported at its opening bracket, and a wrong element count at
  // the closing one, after all elements have been counted. A whole number written as 95.0 is still
  // a float and does not fit an integer field.
  const Case cases[] = {
      {R"({"f32": "5"})", "invalid type: string \"5\", expected f32 at line 1 column 11"},
      {R"({"f32": null})", "invalid type: unit value, expected f32 at line 1 column 12"},
      {R"({"f32": true})", "invalid type: boolean true, expected f32 at line 1 column 12"},
      {R"({"maybe": "x"})", "invalid type: string \"x\", expected f32 at line 1 column 13"},
      {R"({"byte": 256})", "invalid value: integer 256, expected u8 at line 1 column 12"},
      {R"({"byte": -1})", "invalid value: integer -1, expected u8 at line 1 column 11"},
      {R"({"byte": 95.5})", "invalid type: floating point 95.5, expected u8 at line 1 column 13"},
      {R"({"byte": 95.0})", "invalid type: floating point 95.0, expected u8 at line 1 column 13"},
      {R"({"count": 4294967296})", "invalid value: integer 4294967296, expected u32 at line 1 column 20"},
      {R"({"offset": 2147483648})", "invalid value: integer 2147483648, expected i32 at line 1 column 21"},
      {R"({"big": 1e3})", "invalid type: floating point 1000.0, expected u64 at line 1 column 11"},
      {R"({"flag": 1})", "invalid type: integer 1, expected a boolean at line 1 column 10"},
      {R"({"text": ["a"]})", "invalid type: sequence, expected a string at line 1 column 10"},
      {R"({"shade": "DarkGrey"})",
       "unknown variant `DarkGrey`, expected one of `light`, `dark_grey`, `cam16_ucs` at line 1 column 20"},
      {R"({"shade": {}})", "invalid value: map, expected map with a single key at line 1 column 11"},
      {R"({"shade": {"light": null, "dark_grey": null}})",
       "invalid value: map, expected map with a single key at line 1 column 11"},
      {R"({"shade": {"light": 0}})", "invalid type: integer 0, expected unit at line 1 column 21"},
      {R"({"shade": {"dim": 0}})",
       "unknown variant `dim`, expected one of `light`, `dark_grey`, `cam16_ucs` at line 1 column 16"},
      {R"({"shade": 2})", "invalid type: integer 2, expected string or map at line 1 column 11"},
      {R"({"inner": {"mode": "WholeLook "}})",
       "unknown variant `WholeLook `, expected `Layered` or `WholeLook` at line 1 column 31"},
      {R"({"triple": [1, 2]})", "invalid length 2, expected an array of length 3 at line 1 column 17"},
      {R"({"triple": [1, 2, 3, 4]})", "invalid length 4, expected fewer elements in array at line 1 column 23"},
      {R"({"triple": 1})", "invalid type: integer 1, expected an array of length 3 at line 1 column 12"},
      {R"({"list": {}})", "invalid type: map, expected a sequence at line 1 column 10"},
      {R"({"inner": 5})", "invalid type: integer 5, expected struct Inner at line 1 column 11"},
      {R"({"inner": [1, true, "Layered", 4]})",
       "invalid length 4, expected fewer elements in array at line 1 column 33"},
      {R"({"flag": true, "flag": false})", "duplicate field `flag` at line 1 column 21"},
      {"5", "invalid type: integer 5, expected struct Sample at line 1 column 1"},
      {"\"x\"", "invalid type: string \"x\", expected struct Sample at line 1 column 3"},
      {"{\n  \"f32\": 1\n} x", "trailing characters at line 3 column 3"},
      // The first fault in the text is the one reported, a typed one or a syntax fault.
      {R"({"flag": 1, ])", "invalid type: integer 1, expected a boolean at line 1 column 10"},
      {R"({"f32": 1,, "flag": 1})", "key must be a string at line 1 column 11"},
  };
  for (const auto& c : cases) {
    const auto r = from_text<Sample>(c.text);
    // The word "read" stands in for the error when a text is accepted, so the mismatch names what
    // happened.
    EXPECT_EQ(r ? "read" : r.error(), c.error) << c.text;
  }

  // A missing field can be known only when the record ends, so it is reported at the closing
  // brace: column 2 for `{}`. A repeated key is reported at the last character of its second
  // appearance.
  const Case strict[] = {
      {"{}", "missing field `a` at line 1 column 2"},
      {R"({"note": "x", "b": 1})", "missing field `a` at line 1 column 21"},
      {R"({"a": 1, "a": 2})", "duplicate field `a` at line 1 column 12"},
      {"[]", "invalid length 0, expected struct Strict with 3 elements at line 1 column 2"},
      {"[1]", "invalid length 1, expected struct Strict with 3 elements at line 1 column 3"},
      {R"([1, null, 2, 3, {}])", "invalid length 5, expected fewer elements in array at line 1 column 19"},
      {"null", "invalid type: unit value, expected struct Strict at line 1 column 4"},
  };
  for (const auto& c : strict) {
    const auto r = from_text<Strict>(c.text);
    EXPECT_EQ(r ? "read" : r.error(), c.error) << c.text;
  }
}

// A JSON value gives the same errors, without a position.
// A value from the input is shown up to 200 bytes: a huge one never makes a huge message.
TEST(JsonTyped, LongValuesAreCutInMessages) {
  const std::string long_value(1'000'000, 'x');
  // Exactly 200 bytes is still shown whole, with no ellipsis and no length.
  const std::string at_limit(200, 'y');
  struct Case {
    std::string text;
    std::string error;
  };
  // The message gives the full length in bytes, and the column still counts the whole value.
  // Columns count bytes too: in the last case 8 bytes come before the string, and its two quotes
  // and 203 bytes end at column 213.
  const std::vector<Case> cases{
      {R"({"shade": ")" + long_value + R"("})",
       "unknown variant `" + std::string(200, 'x') + "`\u2026 (1000000 bytes), expected one of `light`, `dark_grey`, "
       "`cam16_ucs` at line 1 column 1000012"},
      {R"({"f32": ")" + long_value + R"("})",
       "invalid type: string \"" + std::string(200, 'x') + "\"\u2026 (1000000 bytes), expected f32 at line 1 column "
       "1000010"},
      {R"({"f32": ")" + at_limit + R"("})", "invalid type: string \"" + at_limit + "\", expected f32 at line 1 column 210"},
      // Cut before a character that would not fit whole: 199 bytes and then a two-byte one.
      {R"({"f32": ")" + std::string(199, 'z') + "\xc3\xa9\xc3\xa9" + R"("})",
       "invalid type: string \"" + std::string(199, 'z') + "\"\u2026 (203 bytes), expected f32 at line 1 column 213"},
  };
  for (const Case& c : cases) {
    const Result<Sample> read = from_text<Sample>(c.text);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), c.error);
  }
}

TEST(JsonTyped, ValueFormGivesTheSameErrorsWithoutPosition) {
  // Each text is well-formed JSON, so parse succeeds and the fault is found only when the record
  // is read.
  const char* texts[] = {
      R"({"byte": 256})",      R"({"shade": {"light": 0}})", R"({"triple": [1, 2, 3, 4]})",
      R"({"inner": "x"})",     R"({"count": -3})",           R"({"spare": {"mode": []}})",
  };
  for (const char* text : texts) {
    const auto from_text_error = from_text<Sample>(text).error();
    const auto from_value_error = from_value<Sample>(parse(text).value()).error();
    // Adds the tail of the text error, from " at line" on, to the value error and expects the two
    // to match. A text error without a position would make find return npos and substr throw.
    EXPECT_EQ(from_value_error + from_text_error.substr(from_text_error.find(" at line")), from_text_error);
  }
  EXPECT_EQ(from_value<Strict>(parse("{}").value()).error(), "missing field `a`");
}

TEST(JsonTyped, NamesVariantsInTheRecordCase) {
  struct Case {
    const char* declared;
    EnumCase to;
    const char* name;
  };
  // Both declared styles are accepted as a source, and a name already in the wanted case is
  // unchanged. Going to snake_case, a capital after a digit starts a new word, as in cam16_ucs,
  // but a digit does not, as in ratio4x3.
  const Case cases[] = {
      {"WholeLook", EnumCase::snake_case, "whole_look"},
      {"whole_look", EnumCase::snake_case, "whole_look"},
      {"Cam16Ucs", EnumCase::snake_case, "cam16_ucs"},
      {"Ratio4x3", EnumCase::snake_case, "ratio4x3"},
      {"whole_look", EnumCase::upper_camel_case, "WholeLook"},
      {"Cam16Ucs", EnumCase::upper_camel_case, "Cam16Ucs"},
      {"bw", EnumCase::upper_camel_case, "Bw"},
      {"Negative", EnumCase::as_declared, "Negative"},
  };
  for (const auto& c : cases) EXPECT_EQ(cased_name(c.declared, c.to), c.name) << c.declared;
}

TEST(JsonTyped, RecordReaderGathersMembersFromElsewhere) {
  // A reader that collects one record's members out of a larger object, as a
  // flattened record is read.
  const Tokens tokens = Tokens::of_text(R"({"on": false, "size": 4, "gain": 0.5, "on": true})");
  // The cursor walks the token list built above, so that list has to outlive it.
  Cursor c(tokens);
  Inner inner;
  RecordReader<Inner> reader(inner);
  // Steps over the opening brace, so that the loop starts at the first key. The loop ends at the
  // first token that is not a key, here the closing brace, or at an error.
  c.advance();
  std::vector<std::string> others;
  std::string error;
  while (c.peek().kind == TokenKind::key) {
    // The key is kept before the cursor moves on, because offer wants the cursor at the value and
    // the key beside it.
    const Token& key = c.peek();
    c.advance();
    // There are three outcomes: an error, true when the member belonged to the record and its
    // value was consumed, and false when the key is foreign. On false the cursor still stands at
    // the value, and the caller has to skip it before the next key.
    const auto taken = reader.offer(c, key);
    if (!taken) {
      error = taken.error();
      break;
    }
    if (!*taken) {
      others.emplace_back(c.text(key));
      ASSERT_TRUE(c.skip_value());
    }
  }
  EXPECT_EQ(others, std::vector<std::string>{"size"});
  EXPECT_EQ(error, "duplicate field `on` at line 1 column 42");
  // Members taken before the error stay in the record. The second "on" is refused before its value
  // is stored, so the first one, false, remains.
  EXPECT_EQ(inner.gain, 0.5f);
  EXPECT_FALSE(inner.on);
}

}  // namespace
}  // namespace talvane::json::typed_test
