#include <cmath>

#include "json/read.hpp"
#include "json/tokens.hpp"
#include "json/utf8.hpp"
#include "json/write.hpp"
#include "logging/logging.hpp"
#include "settings/settings.hpp"

namespace talvane::settings {

namespace {

constexpr std::string_view kInvalidPath = "path contains invalid UTF-8 characters";

void write_path(json::Sink& sink, const std::optional<std::filesystem::path>& p) {
  if (p)
    sink.string(p->native());
  else
    sink.null();
}

Status read_path(json::Cursor& c, std::optional<std::filesystem::path>& out) {
  const json::Token& t = c.peek();
  if (t.kind == json::TokenKind::null) {
    c.advance();
    out.reset();
    return {};
  }
  std::string text;
  if (t.kind != json::TokenKind::string) return fail(json::detail::invalid_type(c, t, "path string"));
  if (Status s = json::detail::read_string(c, text); !s) return s;
  out = std::filesystem::path(text);
  return {};
}

// null, or two numbers; a pair with an element that is no finite number is taken as
// none, with a warning.
Status read_window_size(json::Cursor& c, std::optional<std::array<float, 2>>& out) {
  constexpr std::string_view expected = "a tuple of size 2";
  if (c.peek().kind == json::TokenKind::null) {
    c.advance();
    out.reset();
    return {};
  }
  if (Status s = json::detail::begin_array(c, expected); !s) return s;
  std::array<float, 2> size{};
  bool finite = true;
  for (std::size_t i = 0; i < size.size(); ++i) {
    const json::Token& t = c.peek();
    if (t.kind == json::TokenKind::end_array) return fail(json::detail::invalid_length(c, t, i, expected));
    if (t.kind == json::TokenKind::null) {
      c.advance();
      finite = false;
      continue;
    }
    if (Status s = json::read_value(c, size[i]); !s) return s;
    finite = finite && std::isfinite(size[i]);
  }
  if (c.peek().kind != json::TokenKind::end_array) return fail(json::detail::too_many_elements(c, size.size()));
  c.advance();
  if (finite) {
    out = size;
  } else {
    logging::logger("talvane::settings")
        ->warn("{}", c.fault_at(c.last(), "the stored window size is no pair of finite numbers; it is left unset"));
    out.reset();
  }
  return {};
}

}  // namespace

Result<std::string> settings_to_text(const Settings& s) {
  for (const auto* p : {&s.last_dir, &s.last_file})
    if (*p && json::utf8_error((*p)->native())) return fail(std::string(kInvalidPath));
  json::TextSink sink(json::Layout::pretty);
  sink.begin_object();
  json::write_fields(sink, s.viewing);
  sink.key("last_dir");
  write_path(sink, s.last_dir);
  sink.key("last_file");
  write_path(sink, s.last_file);
  sink.key("window_size");
  json::write_value(sink, s.window_size);
  json::write_fields(sink, s.behaviour);
  json::write_fields(sink, s.performance);
  sink.key("working_resolution");
  json::write_value(sink, s.working_resolution);
  sink.key("sidebar");
  sidebar::write_sidebar_state(sink, s.sidebar);
  sink.end_object();
  return sink.take();
}

Result<Settings> settings_from_text(std::string_view text) {
  const json::Tokens tokens = json::Tokens::of_text(text);
  // A file edited by hand: a number that is null or beyond its field keeps the default,
  // and of a key written twice the later one counts, at every depth.
  json::Cursor c(tokens, json::Forgiving{.non_finite_keeps_default = true, .last_key_wins = true});
  const json::Token& first = c.peek();
  if (first.kind != json::TokenKind::begin_object) return fail(json::detail::invalid_type(c, first, "struct Settings"));
  c.advance();

  Settings s;
  s.working_resolution = ResolutionMode::Half;  // what a file without the member means
  json::RecordReader<ViewingParams> viewing(s.viewing);
  json::RecordReader<BehaviourParams> behaviour(s.behaviour);
  json::RecordReader<PerformanceParams> performance(s.performance);

  enum Own { last_dir, last_file, window_size, working_resolution, sidebar, own_count };
  static constexpr std::array<std::string_view, own_count> own_names{"last_dir", "last_file", "window_size",
                                                                     "working_resolution", "sidebar"};

  for (;;) {
    const json::Token& key = c.peek();
    if (key.kind == json::TokenKind::end_object) {
      c.advance();
      if (Status st = viewing.finish(c, key); !st) return fail(st.error());
      if (Status st = behaviour.finish(c, key); !st) return fail(st.error());
      if (Status st = performance.finish(c, key); !st) return fail(st.error());
      break;
    }
    if (key.kind != json::TokenKind::key) return fail(c.syntax_fault(key));
    c.advance();
    const std::string_view name = c.text(key);

    std::size_t own = own_count;
    for (std::size_t i = 0; i < own_count; ++i)
      if (own_names[i] == name) own = i;
    if (own != own_count) {
      Status st;
      switch (own) {
        case last_dir: st = read_path(c, s.last_dir); break;
        case last_file: st = read_path(c, s.last_file); break;
        case window_size: st = read_window_size(c, s.window_size); break;
        case working_resolution: st = json::read_variant_from_text(c, s.working_resolution); break;
        default: st = sidebar::read_sidebar_state(c, s.sidebar); break;
      }
      if (!st) return fail(st.error());
      continue;
    }

    // The flattened records take the members that name their fields, in this order.
    Result<bool> taken = viewing.offer(c, key);
    if (taken && !*taken) taken = behaviour.offer(c, key);
    if (taken && !*taken) taken = performance.offer(c, key);
    if (!taken) return fail(taken.error());
    if (!*taken)
      if (Status st = c.skip_value(); !st) return fail(st.error());
  }
  if (c.peek().kind == json::TokenKind::error) return fail(c.syntax_fault(c.peek()));
  return s;
}

}  // namespace talvane::settings
