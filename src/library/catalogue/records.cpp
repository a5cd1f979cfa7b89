/*
 * Converts the catalogue's records to and from their stored forms: a render as a hash followed by
 * image bytes, frames and facts as compact JSON. It also gathers facts from a picture file's shot
 * information. Frame members that could not be read are handed out beside the frame, and passing
 * them back when writing preserves their stored values.
 */
#include "catalogue/records.hpp"

#include <algorithm>

#include "json/read.hpp"
#include "json/tokens.hpp"
#include "json/utf8.hpp"
#include "json/write.hpp"
#include "librawload/librawload.hpp"
#include "presets/preset.hpp"

namespace talvane::catalogue {

Bytes Rendered::stored() const {
  Bytes value(8 + bytes.size());
  // The top byte goes first: i = 0 shifts by 56 and i = 7 by 0. from_stored relies on this order.
  for (int i = 0; i < 8; ++i) value[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(look_hash >> (56 - 8 * i));
  std::copy(bytes.begin(), bytes.end(), value.begin() + 8);
  return value;
}

std::optional<Rendered> Rendered::from_stored(std::span<const std::uint8_t> value) {
  // Exactly 8 bytes is accepted and gives a render with an empty image.
  if (value.size() < 8) return std::nullopt;
  Rendered r;
  for (std::size_t i = 0; i < 8; ++i) r.look_hash = (r.look_hash << 8) | value[i];
  r.bytes.assign(value.begin() + 8, value.end());
  return r;
}

// A kept member wins over the frame's own value. A caller that has set a new rating must therefore
// leave the old one out of `kept`, or the old one is written back.
CatalogueResult<std::string> frame_to_json(const Frame& frame, std::span<const json::UnreadMember> kept) {
  const auto kept_value = [&](std::string_view key) -> const json::Value* {
    // An unread member without a stored value is passed over, so the frame's own value is written
    // for it. The pointer returned refers into `kept`.
    for (const json::UnreadMember& m : kept)
      if (m.stored && m.key == key) return &*m.stored;
    return nullptr;
  };
  json::TextSink sink(json::Layout::compact);
  sink.begin_object();
  sink.key("rating");
  if (const json::Value* v = kept_value("rating"))
    json::write_value(sink, *v);
  else
    json::write_value(sink, frame.rating);
  sink.key("look");
  if (const json::Value* v = kept_value("look"))
    json::write_value(sink, *v);
  else if (frame.look)
    presets::write_look(sink, *frame.look);
  else
    sink.null();
  sink.end_object();
  // The writes above are not checked one by one; a failure is picked up here, when the text is
  // taken.
  Result<std::string> text = sink.take();
  if (!text) return std::unexpected(CatalogueError::parse(text.error()));
  return std::move(*text);
}

// The strict reading: a single unread member fails the whole frame, and only the first one's
// reason is reported.
CatalogueResult<Frame> frame_from_json(std::string_view text) {
  CatalogueResult<StoredFrame> read = stored_frame_from_json(text);
  if (!read) return std::unexpected(read.error());
  if (!read->unread.empty()) return std::unexpected(CatalogueError::parse(read->unread.front().why));
  return std::move(read->frame);
}

CatalogueResult<StoredFrame> stored_frame_from_json(std::string_view text) {
  const json::Tokens tokens = json::Tokens::of_text(text);
  json::Cursor c(tokens);
  StoredFrame out;
  if (c.peek().kind != json::TokenKind::begin_object) {
    // The positional form, read whole.
    Result<Frame> frame = json::from_text<Frame>(text);
    if (!frame) return std::unexpected(CatalogueError::parse(frame.error()));
    out.frame = std::move(*frame);
    return out;
  }
  if (Status read = json::read_record_members(c, out.frame, out.unread); !read)
    return std::unexpected(CatalogueError::parse(read.error()));
  // A syntax error as the next token after the record refuses it, even though its members have
  // already been read.
  if (c.peek().kind == json::TokenKind::error) return std::unexpected(CatalogueError::parse(c.syntax_fault(c.peek())));
  return out;
}

CatalogueResult<std::string> facts_to_json(const Facts& facts) {
  Result<std::string> text = json::to_text(facts, json::Layout::compact);
  if (!text) return std::unexpected(CatalogueError::parse(text.error()));
  return std::move(*text);
}

CatalogueResult<Facts> facts_from_json(std::string_view text) {
  Result<Facts> facts = json::from_text<Facts>(text);
  if (!facts) return std::unexpected(CatalogueError::parse(facts.error()));
  return std::move(*facts);
}

namespace {

// Missing shot information gives default facts, not an error, and a timestamp of zero or below is
// not taken as a capture time.
Facts facts_of(const std::optional<librawload::ShotInfo>& shot) {
  Facts facts;
  if (!shot) return facts;
  if (shot->timestamp > 0) facts.captured = shot->timestamp;
  // Cameras write lens names in whatever encoding they like; a stray byte is replaced
  // rather than losing the picture's facts.
  const std::string lens = json::valid_utf8(shot->lens);
  const std::string_view trimmed = presets::trim_white_space(lens);
  // The trimmed view is copied into a string of its own because `lens` ends with this function. A
  // name of nothing but white space leaves the lens unset.
  if (!trimmed.empty()) facts.lens = std::string(trimmed);
  return facts;
}

}  // namespace

Facts read_facts(std::span<const std::byte> file_bytes) { return facts_of(librawload::read_shot_info(file_bytes)); }

Facts read_facts(const librawload::FileSource& file) { return facts_of(librawload::read_shot_info(file)); }

}  // namespace talvane::catalogue
