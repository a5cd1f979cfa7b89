#include <algorithm>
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
constexpr std::string_view kSidebarPrefix = "sidebar.";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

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

Result<std::string> settings_to_text(const Settings& s, std::span<const json::UnreadMember> kept) {
  for (const auto* p : {&s.last_dir, &s.last_file})
    if (*p && json::utf8_error((*p)->native())) return fail(std::string(kInvalidPath));
  const auto kept_value = [&](std::string_view key) -> const json::Value* {
    for (const json::UnreadMember& m : kept)
      if (m.stored && m.key == key) return &*m.stored;
    return nullptr;
  };
  // Each own member: the value kept for it, or its own.
  const auto member = [&](json::Sink& sink, std::string_view key, const auto& write) {
    sink.key(key);
    if (const json::Value* v = kept_value(key))
      json::write_value(sink, *v);
    else
      write();
  };
  json::TextSink sink(json::Layout::pretty);
  sink.begin_object();
  json::write_fields(sink, s.viewing, kept);
  member(sink, "last_dir", [&] { write_path(sink, s.last_dir); });
  member(sink, "last_file", [&] { write_path(sink, s.last_file); });
  member(sink, "window_size", [&] { json::write_value(sink, s.window_size); });
  json::write_fields(sink, s.behaviour, kept);
  json::write_fields(sink, s.performance, kept);
  member(sink, "working_resolution", [&] { json::write_value(sink, s.working_resolution); });
  member(sink, "sidebar", [&] {
    std::vector<json::UnreadMember> in_sidebar;
    for (const json::UnreadMember& m : kept)
      if (m.key.starts_with(kSidebarPrefix))
        in_sidebar.push_back({m.key.substr(kSidebarPrefix.size()), m.why, m.stored});
    sidebar::write_sidebar_state(sink, s.sidebar, in_sidebar);
  });
  sink.end_object();
  return sink.take();
}

Result<SettingsText> read_settings_text(std::string_view text) {
  // Written by some editors at the start of a UTF-8 file; no part of the settings.
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  // Strings that are not UTF-8 are marked rather than refused, so that one costs its
  // member alone.
  const json::Tokens tokens = json::Tokens::of_text(text, json::BadUtf8::marked);
  // A file edited by hand: a number that is null or beyond its field keeps the default,
  // and of a key written twice the later one counts, at every depth.
  json::Cursor c(tokens, json::Forgiving{.non_finite_keeps_default = true, .last_key_wins = true});
  const json::Token& first = c.peek();
  if (first.kind != json::TokenKind::begin_object) return fail(json::detail::invalid_type(c, first, "struct Settings"));

  SettingsText out;
  Settings& s = out.settings;
  s.working_resolution = ResolutionMode::Half;  // what a file without the member means
  json::RecordReader<ViewingParams> viewing(s.viewing);
  json::RecordReader<BehaviourParams> behaviour(s.behaviour);
  json::RecordReader<PerformanceParams> performance(s.performance);

  const auto member = [&](const json::Token& key) -> Status {
    const std::string_view name = c.text(key);
    if (name == "last_dir") return read_path(c, s.last_dir);
    if (name == "last_file") return read_path(c, s.last_file);
    if (name == "window_size") return read_window_size(c, s.window_size);
    if (name == "working_resolution") return json::read_variant_from_text(c, s.working_resolution);
    if (name == "sidebar") {
      std::vector<json::UnreadMember> unread;
      const Status read = sidebar::read_sidebar_members(c, s.sidebar, unread);
      for (json::UnreadMember& m : unread) {
        m.key.insert(0, kSidebarPrefix);
        out.unread.push_back(std::move(m));
      }
      return read;
    }
    // The flattened records take the members that name their fields, in this order; a
    // member that does not read leaves its record as it was.
    const ViewingParams viewing_before = s.viewing;
    const BehaviourParams behaviour_before = s.behaviour;
    const PerformanceParams performance_before = s.performance;
    Result<bool> taken = viewing.offer(c, key);
    if (taken && !*taken) taken = behaviour.offer(c, key);
    if (taken && !*taken) taken = performance.offer(c, key);
    if (!taken) {
      s.viewing = viewing_before;
      s.behaviour = behaviour_before;
      s.performance = performance_before;
      return fail(taken.error());
    }
    return *taken ? Status{} : c.skip_value();
  };
  if (Status read = json::read_members(c, "struct Settings", out.unread, member); !read) {
    out.cut = read.error();
    return out;
  }
  if (c.peek().kind == json::TokenKind::error) {
    // After the object: NUL bytes (and white space) are what a write cut short leaves
    // at the end of a file; anything else did not read.
    const std::string_view after = text.substr(std::min(c.last().end, text.size()));
    if (after.find_first_not_of(std::string_view(" \t\r\n\0", 5)) == std::string_view::npos)
      out.trailing_nuls = static_cast<std::size_t>(std::count(after.begin(), after.end(), '\0'));
    else
      out.cut = c.syntax_fault(c.peek());
  }
  return out;
}

}  // namespace talvane::settings
