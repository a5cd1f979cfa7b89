/*
 * Stores and fetches thumbnail bytes by picture id, and computes the hash that ties a render to a
 * look. The store functions share two local helpers that open one transaction per call, so two
 * calls in a row are not atomic together.
 */
#include "catalogue/previews.hpp"

#include <string>

#include "json/write.hpp"
#include "util/siphash.hpp"

namespace talvane::catalogue {

namespace {

CatalogueStatus put(Catalogue& catalogue, Table table, FrameId id, std::span<const std::uint8_t> value) {
  CatalogueResult<Database::Transaction> t = catalogue.db().write();
  if (!t) return std::unexpected(t.error());
  // Returning here drops the transaction uncommitted, which rolls it back.
  if (CatalogueStatus s = t->put(table, id.key(), value); !s) return s;
  return t->commit();
}

CatalogueResult<std::optional<Bytes>> get(Catalogue& catalogue, Table table, FrameId id) {
  CatalogueResult<Database::Transaction> t = catalogue.db().read();
  if (!t) return std::unexpected(t.error());
  return t->get(table, id.key());
}

}  // namespace

CatalogueStatus put_preview(Catalogue& catalogue, FrameId id, std::span<const std::uint8_t> bytes) {
  return put(catalogue, Table::previews, id, bytes);
}

CatalogueResult<std::optional<Bytes>> get_preview(Catalogue& catalogue, FrameId id) {
  return get(catalogue, Table::previews, id);
}

CatalogueStatus put_render(Catalogue& catalogue, FrameId id, const Rendered& render) {
  return put(catalogue, Table::renders, id, render.stored());
}

CatalogueResult<std::optional<Rendered>> get_render(Catalogue& catalogue, FrameId id) {
  CatalogueResult<std::optional<Bytes>> value = get(catalogue, Table::renders, id);
  if (!value) return std::unexpected(value.error());
  // The outer result carries a store failure and the inner optional a missing entry, so both are
  // tested before the bytes are used.
  if (!*value) return std::optional<Rendered>();
  return Rendered::from_stored(**value);
}

std::uint64_t look_hash(const std::optional<Look>& look) {
  SipHasher13 h;
  h.write_u8(look ? 1 : 0);
  if (look) {
    for (const auto& [id, value] : *look) {
      h.write_u64(static_cast<std::uint64_t>(id));
      // A value read from a look's JSON always writes; one that would not (a string
      // that is not UTF-8) hashes as no text.
      h.write_str(json::to_text(value, json::Layout::compact).value_or(std::string()));
      // 0xFF never occurs in UTF-8, so it marks where one module's settings end and the next
      // number begins.
      h.write_u8(0xFF);
    }
  }
  return h.finish();
}

}  // namespace talvane::catalogue
