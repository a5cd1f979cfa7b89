/*
 * Two writers share one set of calls: TextSink turns them into JSON text through a rapidjson
 * writer, ValueSink builds a Value tree from them. write_any walks an existing Value and replays
 * it as such calls, so it can feed either one. Callers open and close containers in matching
 * pairs, give a key before each object member, and call take() once at the end to move the result
 * out.
 */
#include <rapidjson/prettywriter.h>
#include <rapidjson/writer.h>

#include <optional>

#include "json/number_text.hpp"
#include "json/utf8.hpp"
#include "json/write.hpp"
#include "util/assert.hpp"

namespace talvane::json {

namespace {
// The output stream rapidjson writes to. It appends straight to the string it points at, so Flush
// has nothing to do.
struct StringOut {
  using Ch = char;
  std::string* text;
  void Put(char c) { text->push_back(c); }
  void Flush() {}
};
using CompactWriter = rapidjson::Writer<StringOut>;
using PrettyWriter = rapidjson::PrettyWriter<StringOut>;
}  // namespace

// The writers keep a pointer to `out`, and `out` points to `text`, so an Impl must stay at one
// address; TextSink holds it on the heap.
struct TextSink::Impl {
  std::string text;
  StringOut out{&text};
  std::optional<CompactWriter> compact;
  std::optional<PrettyWriter> pretty;
  std::optional<std::string> fault;

  // The constructor fills exactly one of the two writers, so an empty `pretty` means `compact` is
  // set.
  template <class F>
  void with(F&& f) {
    if (pretty)
      f(*pretty);
    else
      f(*compact);
  }
  // RawValue still places commas and indentation but copies the digits unchanged, so they must
  // already form a valid JSON number.
  void raw_number(const std::string& digits) {
    with([&](auto& w) { w.RawValue(digits.data(), digits.size(), rapidjson::kNumberType); });
  }
  // Invalid UTF-8 is written as an empty string and fails the text.
  std::string_view checked(std::string_view s) {
    if (auto e = utf8_error(s)) {
      // The first fault is kept; later ones do not replace it. Writing goes on, and take() reports
      // the fault in place of the text.
      if (!fault) fault = "cannot write a string that is not valid UTF-8: " + *e;
      return "";
    }
    return s;
  }
};

TextSink::TextSink(Layout layout) : impl_(std::make_unique<Impl>()) {
  if (layout == Layout::pretty) {
    impl_->pretty.emplace(impl_->out);
    impl_->pretty->SetIndent(' ', 2);
  } else {
    impl_->compact.emplace(impl_->out);
  }
}

// Defaulted here because destroying the unique_ptr needs the complete Impl.
TextSink::~TextSink() = default;

void TextSink::null() {
  impl_->with([](auto& w) { w.Null(); });
}
void TextSink::boolean(bool b) {
  impl_->with([b](auto& w) { w.Bool(b); });
}
void TextSink::unsigned_integer(std::uint64_t u) {
  impl_->with([u](auto& w) { w.Uint64(u); });
}
void TextSink::signed_integer(std::int64_t i) {
  impl_->with([i](auto& w) { w.Int64(i); });
}
void TextSink::number(float f) { impl_->raw_number(number_text(f)); }
void TextSink::number(double d) { impl_->raw_number(number_text(d)); }
void TextSink::string(std::string_view s) {
  const std::string_view text = impl_->checked(s);
  impl_->with([text](auto& w) { w.String(text.data(), static_cast<rapidjson::SizeType>(text.size())); });
}
void TextSink::begin_array() {
  impl_->with([](auto& w) { w.StartArray(); });
}
void TextSink::end_array() {
  impl_->with([](auto& w) { w.EndArray(); });
}
void TextSink::begin_object() {
  impl_->with([](auto& w) { w.StartObject(); });
}
void TextSink::key(std::string_view k) {
  const std::string_view text = impl_->checked(k);
  impl_->with([text](auto& w) { w.Key(text.data(), static_cast<rapidjson::SizeType>(text.size())); });
}
void TextSink::end_object() {
  impl_->with([](auto& w) { w.EndObject(); });
}

Result<std::string> TextSink::take() {
  if (impl_->fault) return fail(*impl_->fault);
  return std::move(impl_->text);
}

void ValueSink::begin_array() { open_.emplace_back(Array{}); }

void ValueSink::end_array() {
  TALVANE_ASSERT(!open_.empty() && open_.back().if_array(), "an array ends where it began");
  Value done = std::move(open_.back());
  // Popped before put(), so that the finished array goes into its parent and not into itself.
  open_.pop_back();
  put(std::move(done));
}

void ValueSink::begin_object() {
  open_.emplace_back(Object{});
  // `keys_` has one entry per open object, none for arrays. In {"a":[1]} the key "a" waits there
  // while the array is filled, then names it.
  keys_.emplace_back();
}

void ValueSink::key(std::string_view k) {
  TALVANE_ASSERT(!open_.empty() && open_.back().if_object(), "a key is written inside an object");
  keys_.back() = std::string(k);
}

void ValueSink::end_object() {
  TALVANE_ASSERT(!open_.empty() && open_.back().if_object(), "an object ends where it began");
  Value done = std::move(open_.back());
  open_.pop_back();
  // With this object's key gone, put() sees the key of the enclosing object, if there is one.
  keys_.pop_back();
  put(std::move(done));
}

void ValueSink::put(Value v) {
  if (open_.empty()) {
    root_ = std::move(v);
  } else if (Array* a = open_.back().if_array()) {
    a->push_back(std::move(v));
  } else {
    // A repeated key replaces the earlier member. The pending key is moved from, so the next
    // member needs its own key() call.
    open_.back().if_object()->insert_or_assign(std::move(keys_.back()), std::move(v));
  }
}

Value ValueSink::take() {
  TALVANE_ASSERT(open_.empty(), "every array and object written has ended");
  return std::move(root_);
}

namespace detail {

void write_any(Sink& s, const Value& v) {
  switch (v.kind()) {
    case Value::Kind::null: s.null(); return;
    case Value::Kind::boolean: s.boolean(*v.if_bool()); return;
    case Value::Kind::number: {
      const Number& n = *v.if_number();
      switch (n.kind()) {
        case Number::Kind::unsigned_integer: s.unsigned_integer(n.unsigned_value()); return;
        case Number::Kind::signed_integer: s.signed_integer(n.signed_value()); return;
        case Number::Kind::floating:
          // JSON has no notation for infinity or NaN, so these become null.
          if (std::isfinite(n.float_value()))
            s.number(n.float_value());
          else
            s.null();
          return;
      }
      return;
    }
    case Value::Kind::string: s.string(*v.if_string()); return;
    case Value::Kind::array:
      s.begin_array();
      for (const Value& e : *v.if_array()) write_any(s, e);
      s.end_array();
      return;
    case Value::Kind::object:
      s.begin_object();
      for (const auto& [k, member] : *v.if_object()) {
        s.key(k);
        write_any(s, member);
      }
      s.end_object();
      return;
  }
}

}  // namespace detail

}  // namespace talvane::json
