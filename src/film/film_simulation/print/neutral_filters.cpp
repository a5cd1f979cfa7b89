#include "film_simulation/print/neutral_filters.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

#include <fmt/format.h>

#include "embedded/neutral_filter_table.hpp"
#include "json/read.hpp"
#include "json/value.hpp"
#include "json/write.hpp"
#include "util/atomic_file.hpp"
#include "util/regular_file.hpp"

namespace talvane::film_simulation {

namespace {

void print_default_warning(const std::string& message) {
  const auto& d = DEFAULT_NEUTRAL_FILTERS;
  std::fputs(fmt::format("Warning: {}\n", message).c_str(), stderr);
  std::fputs(fmt::format("Using default neutral filters: Y={}, M={}, C={} CC\n", d[0], d[1], d[2]).c_str(), stderr);
}

std::optional<std::array<float, 3>> entry_values(const json::Value* entry) {
  if (entry == nullptr) return std::nullopt;
  const json::Array* a = entry->if_array();
  if (a == nullptr || a->size() < 3) return std::nullopt;
  std::array<float, 3> out{};
  for (std::size_t i = 0; i < 3; ++i) {
    const json::Number* n = (*a)[i].if_number();
    if (n == nullptr) return std::nullopt;
    out[i] = static_cast<float>(n->as_double());
  }
  return out;
}

const json::Value* find_entry(const json::Value& table, std::string_view paper, std::string_view illuminant,
                              std::string_view film) {
  const json::Object* root = table.if_object();
  const json::Value* p = root ? root->find(paper) : nullptr;
  const json::Object* po = p ? p->if_object() : nullptr;
  const json::Value* i = po ? po->find(illuminant) : nullptr;
  const json::Object* io = i ? i->if_object() : nullptr;
  return io ? io->find(film) : nullptr;
}

Result<json::Value> read_table(const std::filesystem::path& path) {
  const Result<std::string> text = read_regular_file(path, MAX_NEUTRAL_FILTER_FILE_BYTES);
  if (!text) return fail(fmt::format("Failed to read filter database: {}", text.error()));
  auto table = json::parse(*text);
  if (!table) return fail(fmt::format("Failed to parse filter database: {}", table.error()));
  return std::move(*table);
}

double round_to_four_decimals(float v) { return std::round(static_cast<double>(v) * 10000.0) / 10000.0; }

// Sets table[paper][illuminant][film], creating the two objects on the way, and writes
// the whole table back; the file stays as it was on any failure.
Status put_entry(json::Value table, std::string_view paper, std::string_view illuminant, std::string_view film,
                 const std::array<float, 3>& values, const std::filesystem::path& path) {
  json::Object* root = table.if_object();
  if (root == nullptr) return fail("Failed to update filter database: the document is not an object");
  json::Value& p = (*root)[paper];
  if (p.is_null()) p = json::Object{};
  json::Object* po = p.if_object();
  if (po == nullptr) return fail(fmt::format("Failed to update filter database: '{}' is not an object", paper));
  json::Value& i = (*po)[illuminant];
  if (i.is_null()) i = json::Object{};
  json::Object* io = i.if_object();
  if (io == nullptr)
    return fail(fmt::format("Failed to update filter database: '{}/{}' is not an object", paper, illuminant));
  io->insert_or_assign(std::string(film),
                       serialize_neutral_entry({round_to_four_decimals(values[0]), round_to_four_decimals(values[1]),
                                                round_to_four_decimals(values[2])}));
  auto text = write_neutral_filter_table(table);
  if (!text) return fail(fmt::format("Failed to serialize filter database: {}", text.error()));
  if (auto written = write_file_atomically(path, *text, NewFile::Shared, AtLink::Replace); !written)
    return fail(fmt::format("Failed to write filter database: {}", written.error()));
  return {};
}

// The table put in use in front of the built-in one; none: the built-in table alone.
struct TableInUse {
  std::mutex mutex;
  std::shared_ptr<const json::Value> table;
};

TableInUse& table_in_use() {
  static TableInUse in_use;
  return in_use;
}

std::shared_ptr<const json::Value> current_table() {
  TableInUse& in_use = table_in_use();
  std::lock_guard lock(in_use.mutex);
  return in_use.table;
}

}  // namespace

Status use_neutral_filter_table(const std::filesystem::path& path) {
  std::error_code error;
  const bool present = std::filesystem::exists(path, error);
  if (error) return fail(fmt::format("Failed to read filter database: {}", error.message()));
  std::shared_ptr<const json::Value> table;
  if (present) {
    auto read = read_table(path);
    if (!read) return fail(read.error());
    table = std::make_shared<const json::Value>(std::move(*read));
  }
  TableInUse& in_use = table_in_use();
  std::lock_guard lock(in_use.mutex);
  in_use.table = std::move(table);
  return {};
}

void use_builtin_neutral_filters() {
  TableInUse& in_use = table_in_use();
  std::lock_guard lock(in_use.mutex);
  in_use.table.reset();
}

std::string_view builtin_neutral_filter_table() {
  const auto bytes = embedded::NEUTRAL_FILTER_TABLE.bytes();
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::array<float, 3> lookup_neutral_filters(std::string_view paper, std::string_view illuminant,
                                            std::string_view film) {
  if (const auto in_use = current_table())
    if (auto values = entry_values(find_entry(*in_use, paper, illuminant, film))) return *values;
  auto table = json::parse(builtin_neutral_filter_table());
  if (!table) {
    print_default_warning(fmt::format("Failed to parse neutral filter database: {}", table.error()));
    return DEFAULT_NEUTRAL_FILTERS;
  }
  if (auto values = entry_values(find_entry(*table, paper, illuminant, film))) return *values;
  print_default_warning(fmt::format("No neutral filter values found for paper={}, illuminant={}, film={}", paper,
                                    illuminant, film));
  return DEFAULT_NEUTRAL_FILTERS;
}

json::Value serialize_neutral_entry(const std::array<double, 3>& values) {
  json::Array out;
  for (double v : values) out.push_back(std::isfinite(v) ? json::Value(v) : json::Value(nullptr));
  return out;
}

Result<std::string> write_neutral_filter_table(const json::Value& table) {
  return json::to_text(table, json::Layout::pretty);
}

Result<std::array<float, 3>> store_neutral_filters(std::string_view paper, std::string_view illuminant,
                                                   std::string_view film, const std::array<float, 3>& values,
                                                   const std::filesystem::path& path) {
  auto table = read_table(path);
  if (!table) return fail(table.error());
  if (auto stored = put_entry(std::move(*table), paper, illuminant, film, values, path); !stored)
    return fail(stored.error());
  return values;
}

Result<std::array<float, 3>> save_filter_adjustments(std::string_view paper, std::string_view illuminant,
                                                     std::string_view film, const std::array<float, 3>& adjustments,
                                                     const std::filesystem::path& path) {
  auto table = read_table(path);
  if (!table) return fail(table.error());
  const std::array<float, 3> current =
      entry_values(find_entry(*table, paper, illuminant, film)).value_or(DEFAULT_NEUTRAL_FILTERS);
  std::array<float, 3> next{};
  for (std::size_t i = 0; i < 3; ++i) next[i] = std::clamp(current[i] + adjustments[i], 0.0f, 200.0f);
  if (auto stored = put_entry(std::move(*table), paper, illuminant, film, next, path); !stored)
    return fail(stored.error());
  return next;
}

}  // namespace talvane::film_simulation
