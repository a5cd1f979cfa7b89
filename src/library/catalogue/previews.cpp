#include "catalogue/previews.hpp"

#include <bit>

#include "util/siphash.hpp"

namespace talvane::catalogue {

namespace {

CatalogueStatus put(Catalogue& catalogue, Table table, FrameId id, std::span<const std::uint8_t> value) {
  CatalogueResult<Database::Transaction> t = catalogue.db().write();
  if (!t) return std::unexpected(t.error());
  if (CatalogueStatus s = t->put(table, id.key(), value); !s) return s;
  return t->commit();
}

CatalogueResult<std::optional<Bytes>> get(Catalogue& catalogue, Table table, FrameId id) {
  CatalogueResult<Database::Transaction> t = catalogue.db().read();
  if (!t) return std::unexpected(t.error());
  return t->get(table, id.key());
}

void hash_value(SipHasher13& h, const json::Value& v) {
  h.write_u8(static_cast<std::uint8_t>(v.kind()));
  if (const bool* b = v.if_bool()) {
    h.write_u8(*b ? 1 : 0);
  } else if (const json::Number* n = v.if_number()) {
    h.write_u8(static_cast<std::uint8_t>(n->kind()));
    switch (n->kind()) {
      case json::Number::Kind::unsigned_integer: h.write_u64(n->unsigned_value()); break;
      case json::Number::Kind::signed_integer: h.write_u64(static_cast<std::uint64_t>(n->signed_value())); break;
      case json::Number::Kind::floating: h.write_u64(std::bit_cast<std::uint64_t>(n->float_value())); break;
    }
  } else if (const std::string* s = v.if_string()) {
    h.write_u64(s->size());
    h.write_str(*s);
  } else if (const json::Array* a = v.if_array()) {
    h.write_u64(a->size());
    for (const json::Value& e : *a) hash_value(h, e);
  } else if (const json::Object* o = v.if_object()) {
    h.write_u64(o->size());
    for (const auto& [key, member] : *o) {
      h.write_u64(key.size());
      h.write_str(key);
      hash_value(h, member);
    }
  }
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
  if (!*value) return std::optional<Rendered>();
  return Rendered::from_stored(**value);
}

std::uint64_t look_hash(const std::optional<Look>& look) {
  SipHasher13 h;
  h.write_u8(look ? 1 : 0);
  if (look) {
    h.write_u64(look->size());
    for (const auto& [id, value] : *look) {
      h.write_u8(static_cast<std::uint8_t>(id));
      hash_value(h, value);
    }
  }
  return h.finish();
}

}  // namespace talvane::catalogue
