// The Frame and Facts records: their exact compact JSON, what the reader accepts, and
// the facts read from a file.
#include "catalogue/records.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/dng_writer.hpp"

namespace talvane::catalogue {
namespace {

using settings::ModuleId;

// Gives the braced list a named type, so that a Look can be written inline as the argument of
// frame() or frame_of-style tables.
Look look_of(std::initializer_list<std::pair<const ModuleId, json::Value>> members) { return Look(members); }

// Without a second argument the look stays absent, which is stored as null. That differs from
// passing Look{}, an empty look stored as {}.
Frame frame(Rating rating, std::optional<Look> look = std::nullopt) {
  Frame f;
  f.rating = rating;
  f.look = std::move(look);
  return f;
}

TEST(FrameRecord, WrittenCompactWithBothMembers) {
  struct Case {
    Frame frame;
    std::string json;
  };
  // The third row is built as grain, crop, paper_development with keys b, a, yet is expected as
  // crop, grain, paper_development with keys a, b: the text must not depend on the order of
  // insertion.
  const Case cases[] = {
      {frame(Rating::Three), R"({"rating":"Three","look":null})"},
      {frame(Rating::Unrated, Look{}), R"({"rating":"Unrated","look":{}})"},
      {frame(Rating::Five, look_of({{ModuleId::grain, json::Object::from_members({{"strength", 0.5}})},
                                    {ModuleId::crop, json::Object()},
                                    {ModuleId::paper_development,
                                     json::Object::from_members({{"b", 1}, {"a", "x"}})}})),
       R"({"rating":"Five","look":{"crop":{},"grain":{"strength":0.5},"paper_development":{"a":"x","b":1}}})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(frame_to_json(c.frame), c.json);
    EXPECT_EQ(frame_from_json(c.json), c.frame);
  }
  // Braces 2, keys 8 and 6, colons 2, comma 1, "Three" with its quotes 7 and null 4 make 30 bytes,
  // so a single added space would fail here.
  EXPECT_EQ(frame_to_json(cases[0].frame)->size(), 30u);
}

TEST(FrameRecord, WhatTheReaderAccepts) {
  const Look crop_and_grain = look_of({{ModuleId::crop, 2}, {ModuleId::grain, 1}});
  Look with_bogus = crop_and_grain;
  // A key that names no module is held apart in `unknown`, so the expected look must carry it
  // there to compare equal.
  with_bogus.unknown.insert_or_assign("bogus", 3);
  struct Case {
    const char* json;
    std::optional<Frame> frame;  // none: refused
    // An empty text is found in every message, so such a row asks only that the read is refused.
    const char* error = "";      // a part of the refusal
  };
  // A repeated key inside the look takes its last value (crop 1, then 2, gives 2), while a
  // repeated rating is refused. The array form is positional, rating then look; a short array
  // leaves defaults and a third element is refused.
  const Case cases[] = {
      {"{}", Frame{}},
      {R"({"look":null})", Frame{}},
      {" \t\r\n{ \"rating\" : \"Two\" }\n", frame(Rating::Two)},
      {R"({"rating":"Two","note":[1,{"x":2}]})", frame(Rating::Two)},
      {R"({"look":{"grain":1,"bogus":3,"crop":2}})", frame(Rating::Unrated, with_bogus)},
      {R"({"look":{"crop":1,"grain":1,"crop":2}})", frame(Rating::Unrated, crop_and_grain)},
      {R"({"look":{}})", frame(Rating::Unrated, Look{})},
      {R"(["Four"])", frame(Rating::Four)},
      {R"(["One",{"crop":2,"grain":1}])", frame(Rating::One, crop_and_grain)},
      {"[]", Frame{}},
      {R"({"rating":"three"})", std::nullopt, "unknown variant `three`"},
      {R"({"rating":2})", std::nullopt, "invalid type"},
      {R"({"rating":null})", std::nullopt, "invalid type"},
      {R"({"rating":"Two","rating":"Four"})", std::nullopt, "duplicate field `rating`"},
      {R"({"look":[1]})", std::nullopt, "invalid type"},
      {R"({"rating":"One"} x)", std::nullopt, ""},
      {R"(["One",null,3])", std::nullopt, "invalid length"},
      {"", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    const CatalogueResult<Frame> read = frame_from_json(c.json);
    if (c.frame) {
      EXPECT_EQ(read, *c.frame) << c.json;
      continue;
    }
    ASSERT_FALSE(read) << c.json;
    EXPECT_EQ(read.error().kind, CatalogueError::Kind::Parse);
    // Searching backwards from position 0 can match only at the start, so this checks a prefix.
    EXPECT_EQ(read.error().message.rfind("a stored frame did not parse: ", 0), 0u) << read.error().message;
    EXPECT_NE(read.error().message.find(c.error), std::string::npos) << read.error().message;
  }
  // The look reads in module order and writes back so, with what names no module after
  // the modules, as it was.
  EXPECT_EQ(frame_to_json(*frame_from_json(R"({"look":{"grain":1,"bogus":3,"crop":2,"future_module":{"a":1}}})")),
            R"({"rating":"Unrated","look":{"crop":2,"grain":1,"bogus":3,"future_module":{"a":1}}})");
}

// A stored record read member by member: what does not read keeps its default and is
// given back as it is stored, to be written back in its place.
TEST(FrameRecord, AMemberThatDoesNotReadIsKeptAsStored) {
  struct Case {
    const char* json;
    Frame frame;
    const char* unread;  // the member kept
  };
  // In each row exactly one member is unreadable. The last row puts the rating after the look, so
  // a bad member must not stop the good one, whichever comes first.
  const Case cases[] = {
      {R"({"rating":"Four","look":"a string"})", frame(Rating::Four), "look"},
      {R"({"rating":"Four","look":[1]})", frame(Rating::Four), "look"},
      {R"({"rating":"Eleven","look":{"crop":2}})", frame(Rating::Unrated, look_of({{ModuleId::crop, 2}})), "rating"},
      {R"({"look":{"crop":2},"rating":9})", frame(Rating::Unrated, look_of({{ModuleId::crop, 2}})), "rating"},
  };
  for (const Case& c : cases) {
    const CatalogueResult<StoredFrame> read = stored_frame_from_json(c.json);
    ASSERT_TRUE(read) << c.json << ": " << read.error().message;
    EXPECT_EQ(read->frame, c.frame) << c.json;
    ASSERT_EQ(read->unread.size(), 1u) << c.json;
    EXPECT_EQ(read->unread[0].key, c.unread);
    EXPECT_FALSE(frame_from_json(c.json)) << "a whole read refuses it";
    const std::string written = frame_to_json(read->frame, read->unread).value();
    // The kept text has to survive a write and another read unchanged, or repeated updates would
    // wear it away.
    EXPECT_EQ(stored_frame_from_json(written)->unread[0].stored, read->unread[0].stored) << written;
  }
  // The rating goes from Four to Two while the unreadable look is written back in its own place.
  EXPECT_EQ(frame_to_json(frame(Rating::Two), stored_frame_from_json(cases[0].json)->unread),
            R"({"rating":"Two","look":"a string"})");
  // Leniency ends at the members: a text that is empty, cut short, followed by more text or not a
  // record is refused outright.
  for (const char* json : {"", "{", R"({"rating":"One"} x)", "\"text\""})
    EXPECT_FALSE(stored_frame_from_json(json)) << json;
}

TEST(FactsRecord, CompactJsonBothWays) {
  struct Case {
    const char* json;
    Facts facts;
  };
  const Case cases[] = {
      {R"({"captured":1700000000,"lens":"50mm"})", {1700000000, "50mm"}},
      {R"({"captured":-5,"lens":"50mm"})", {-5, "50mm"}},
      {R"({"captured":null,"lens":null})", {}},
      {R"({"captured":null,"lens":"a\"b\\c\u0001\u00e9"})", {std::nullopt, "a\"b\\c\x01\xc3\xa9"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(facts_from_json(c.json), c.facts) << c.json;
    const auto written = facts_to_json(c.facts);
    EXPECT_EQ(facts_from_json(*written), c.facts) << *written;
  }
  // Only what JSON requires is escaped: the quote, the backslash and the control character. The
  // accented letter stays as raw UTF-8.
  EXPECT_EQ(facts_to_json(cases[3].facts), "{\"captured\":null,\"lens\":\"a\\\"b\\\\c\\u0001\xc3\xa9\"}");
  EXPECT_EQ(facts_from_json(R"({"lens":"x"})"), (Facts{std::nullopt, "x"}));
  EXPECT_FALSE(facts_from_json(R"({"captured":1.5})"));
  EXPECT_FALSE(facts_from_json(R"({"lens":5})"));
}

// Builds a small picture whose 64 * 48 = 3072 samples are uniform, since these tests look only at
// the lens and date it carries.
std::vector<std::byte> dng_with(std::string lens, std::string date_time) {
  testing::DngSpec s;
  s.width = 64;
  s.height = 48;
  s.samples.assign(64 * 48, 2000);
  s.shot->lens = std::move(lens);
  s.shot->date_time = std::move(date_time);
  return testing::write_dng(s);
}

TEST(ReadFacts, TrimmedLensAndPositiveCaptureTime) {
  struct Case {
    const char* lens;
    std::optional<std::string> stored;
  };
  const Case cases[] = {
      {"Test Lens 50mm", "Test Lens 50mm"},
      {"  24-70mm f/2.8 ", "24-70mm f/2.8"},
      {"   ", std::nullopt},
      {"", std::nullopt},
      // Not UTF-8: the stray byte is replaced and the facts are kept.
      {"Nikkor \xb5 lens", "Nikkor \xef\xbf\xbd lens"},
  };
  for (const Case& c : cases) {
    const Facts facts = read_facts(dng_with(c.lens, "2024:05:17 10:20:30"));
    EXPECT_EQ(facts.lens, c.stored) << c.lens;
    // The date is 1715941230 when taken as UTC, about 184 days above the bound, so the check holds
    // in whatever time zone it is read. A missing time becomes 0 and fails.
    EXPECT_GT(facts.captured.value_or(0), 1700000000);
    EXPECT_TRUE(facts_to_json(facts)) << c.lens;
  }
  // An empty date gives no capture time, not a time of zero.
  EXPECT_EQ(read_facts(dng_with("50mm", "")).captured, std::nullopt);

  // Bytes that are no picture give empty facts instead of an error, and these can still be
  // written.
  const Facts none = read_facts(std::vector<std::byte>(4096, std::byte{0x41}));
  EXPECT_EQ(facts_to_json(none), R"({"captured":null,"lens":null})");
}

}  // namespace
}  // namespace talvane::catalogue
