#pragma once
// The two records the catalogue keeps as compact JSON: `Frame`, what the user made of a
// picture (its stars and its look), and `Facts`, what the file says of itself (capture
// time and lens).
//
// Written with no white space, members always present and in field order:
//   {"rating":"Three","look":null}   {"captured":1700000000,"lens":"50mm"}
// a look as an object of its modules in ModuleId order, named by their keys. Read from
// an object (members in any order, unknown members ignored, a field named twice refused,
// missing members taking their defaults) or from an array of the field values in order.
// In a look, names that are no module key are kept as they are, apart from the modules,
// and of a name given twice the later value counts.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/error.hpp"
#include "catalogue/identity.hpp"
#include "json/form.hpp"
#include "json/unread.hpp"
#include "librawload/librawload.hpp"
#include "presets/look.hpp"
#include "record/field.hpp"

namespace talvane::catalogue {

using presets::Look;

enum class Rating : std::uint8_t { Unrated, One, Two, Three, Four, Five };

struct Frame {
  Rating rating = Rating::Unrated;
  std::optional<Look> look;

  // Unrated without a look: nothing worth storing.
  bool is_empty() const { return rating == Rating::Unrated && !look; }

  template <class V>
  void visit(V& v) {
    using record::field;
    v(field(rating, "rating"));
    v(field(look, "look"));
  }
  static constexpr json::Form json_form{"Frame"};

  friend bool operator==(const Frame&, const Frame&) = default;
};

struct Facts {
  std::optional<std::int64_t> captured;  // seconds since the Unix epoch
  std::optional<std::string> lens;       // trimmed, valid UTF-8

  template <class V>
  void visit(V& v) {
    using record::field;
    v(field(captured, "captured"));
    v(field(lens, "lens"));
  }
  static constexpr json::Form json_form{"Facts"};

  friend bool operator==(const Facts&, const Facts&) = default;
};

// A thumbnail rendered with a look, and the hash of that look (`look_hash`). Stored as
// the hash's 8 bytes big-endian followed by the image's bytes.
struct Rendered {
  Bytes bytes;
  std::uint64_t look_hash = 0;

  Bytes stored() const;
  // None for a value shorter than 8 bytes.
  static std::optional<Rendered> from_stored(std::span<const std::uint8_t> value);

  friend bool operator==(const Rendered&, const Rendered&) = default;
};

// A member of `kept` that holds a stored value is written as that value.
CatalogueResult<std::string> frame_to_json(const Frame& frame, std::span<const json::UnreadMember> kept = {});
CatalogueResult<Frame> frame_from_json(std::string_view text);

// A stored record read member by member: a member that does not read (a look a later
// version wrote, say) keeps its default and is listed, with its value as stored, so
// that writing the record again keeps it unless the update replaces it. Fails only for
// a text that does not read as a record at all.
struct StoredFrame {
  Frame frame;
  std::vector<json::UnreadMember> unread;
};
CatalogueResult<StoredFrame> stored_frame_from_json(std::string_view text);
CatalogueResult<std::string> facts_to_json(const Facts& facts);
CatalogueResult<Facts> facts_from_json(std::string_view text);

// The capture time (when positive) and the lens name (trimmed of Unicode white space,
// with invalid UTF-8 replaced, none when empty) that the raw library reads from a file's
// bytes; no facts at all for a file it cannot open. Never fails.
Facts read_facts(std::span<const std::byte> file_bytes);
// The same of a file on disk, read through LibRaw's stream.
Facts read_facts(const librawload::FileSource& file);

}  // namespace talvane::catalogue

namespace talvane::record {
template <>
struct EnumNames<catalogue::Rating> {
  static constexpr std::array<std::string_view, 6> names{"Unrated", "One", "Two", "Three", "Four", "Five"};
};
}  // namespace talvane::record
