/*
 * Moves a look, a map from module to JSON settings, between stored JSON and the live modules.
 * Reading sorts keys into known modules and unknown members, and writing puts both back.
 * `capture_look` and `apply_look` go through the modules' own JSON functions. After applying a
 * stored look, `UnreadModules::take` notes what the modules did not fully read, and `keep_in` puts
 * it back into later captures so that saving does not lose it.
 */
#include "presets/look.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "film_data/profile.hpp"
#include "film_data/profile_loader.hpp"
#include "json/read.hpp"
#include "json/tokens.hpp"
#include "json/write.hpp"
#include "logging/logging.hpp"
#include "presets/module_settings.hpp"

namespace talvane::presets {

namespace {

// Indexed by the numeric value of `ModuleId`, so the order must follow that enum; a label in the
// wrong place would silently name another module.
constexpr std::array<std::string_view, settings::MODULE_COUNT> SHORT_LABELS{
    "Input",   "Crop",    "Denoise",  "Capture",   "Export",    "LUT",       "Exposure",
    "WB",      "HDR",     "Film",     "Spectral",  "Optical",   "Density",   "Grain",
    "Enlarger", "Selective", "Colorize", "Paper",   "Paper Dev", "Negative", "Scanner",
    "Sharpen", "Interface", "Performance", "Modules", "Debug", "About"};

}  // namespace

// A key that names no module is no error: it goes to `unknown`, from where `write_look` writes it
// back. Only a value that is not a map fails.
Result<Look> Look::from_json_source(json::Value&& value) {
  json::Object* members = value.if_object();
  if (!members) {
    const json::Tokens tokens = json::Tokens::of_value(value);
    const json::Cursor c(tokens);
    return fail(json::detail::invalid_type(c, c.peek(), "a map"));
  }
  Look look;
  for (const auto& [key, v] : *members) {
    if (const std::optional<ModuleId> id = settings::module_from_key(key))
      look.insert_or_assign(*id, v);
    else
      look.unknown.insert_or_assign(key, v);
  }
  return look;
}

// Modules come first and unknown members after them, so a file that mixed the two is written back
// in another order.
void write_look(json::Sink& s, const Look& look) {
  s.begin_object();
  for (const auto& [id, value] : look) {
    s.key(settings::module_key(id));
    json::write_value(s, value);
  }
  for (const auto& [key, value] : look.unknown) {
    s.key(key);
    json::write_value(s, value);
  }
  s.end_object();
}

bool is_look_module(ModuleId id) { return std::ranges::find(LOOK_MODULES, id) != LOOK_MODULES.end(); }

std::string_view module_short_label(ModuleId id) { return SHORT_LABELS[static_cast<std::size_t>(id)]; }

// All or nothing: the first module that cannot give its settings ends the capture, and its short
// label goes in front of the error.
Result<Look> capture_look(ModuleContext& ctx, const std::set<ModuleId>& modules) {
  Look look;
  for (ModuleId id : modules) {
    Result<json::Value> value = module_settings_json(id, ctx);
    if (!value) return fail(fmt::format("{}: {}", module_short_label(id), value.error()));
    look.emplace(id, std::move(*value));
  }
  return look;
}

void reset_uncarried_modules(ModuleContext& ctx, const Look& look) {
  for (ModuleId id : LOOK_MODULES)
    if (!look.contains(id)) reset_module(id, ctx);
}

// Applies what it can: a module that fails is added to the list and the rest still go on. With
// `whole_look` false, modules that the look does not carry keep their present settings.
std::vector<LookError> apply_look(ModuleContext& ctx, const Look& look, bool whole_look) {
  if (whole_look) reset_uncarried_modules(ctx, look);
  std::vector<LookError> errors;
  for (const auto& [id, value] : look) {
    if (!is_look_module(id)) {
      errors.push_back(LookError{"not a look", id});
      continue;
    }
    if (Status applied = apply_module_json(id, ctx, value); !applied) errors.push_back(LookError{applied.error(), id});
  }
  return errors;
}

namespace {

// Whether `stored` holds a member that `read` (what its settings give back) does not, at
// any depth: what a later version added, which reading passes over.
bool holds_more(const json::Value& stored, const json::Value& read) {
  // Only missing members count, not changed values: stored {"a": 1, "b": {"c": 2}} against read
  // {"a": 5, "b": {}} is true because of "c", while the differing "a" alone would give false.
  if (const json::Object* s = stored.if_object()) {
    const json::Object* r = read.if_object();
    if (!r) return false;
    for (const auto& [key, value] : *s) {
      const json::Value* in_read = r->find(key);
      if (!in_read || holds_more(value, *in_read)) return true;
    }
    return false;
  }
  if (const json::Array* s = stored.if_array()) {
    const json::Array* r = read.if_array();
    if (!r) return false;
    // Elements are compared by position, and a longer stored array holds more: [1, 2, 3] against
    // [1, 2] is true at index 2.
    for (std::size_t i = 0; i < s->size(); ++i)
      if (i >= r->size() || holds_more((*s)[i], (*r)[i])) return true;
  }
  return false;
}

}  // namespace

// Must run right after `apply_look`, with its errors: the settings read here are the baseline by
// which `keep_in` recognises a later edit. Whatever an earlier look left behind is forgotten
// first.
void UnreadModules::take(ModuleContext& ctx, const Look& applied, const std::vector<LookError>& errors) {
  kept_.clear();
  unknown_ = applied.unknown;
  for (const auto& [key, value] : unknown_)
    logging::logger("talvane::presets")
        ->warn("the stored look holds `{}`, which this version does not know; it is kept as stored", key);
  for (const auto& [id, value] : applied) {
    const bool unread =
        std::any_of(errors.begin(), errors.end(), [id = id](const LookError& e) { return e.module == id; });
    Result<json::Value> now = module_settings_json(id, ctx);
    // A module is passed over only if it was applied without error, can be read back, and gives
    // back each member that was stored.
    if (!unread && (!now || !holds_more(value, *now))) continue;
    kept_.insert_or_assign(id, Kept{value, now ? std::optional(std::move(*now)) : std::nullopt, unread});
  }
}

// Puts the stored JSON in place of the captured one for each kept module that is unchanged since
// `take`. If {"x": 1, "y": 2} was stored and the module reads back {"x": 1}, "y" survives until
// "x" is edited; the entry is then erased for good, even if "x" returns to 1 later. An empty
// `live` stays empty when there is nothing to put back.
std::optional<Look> UnreadModules::keep_in(ModuleContext& ctx, std::optional<Look> live) {
  if (!unknown_.empty()) {
    if (!live) live.emplace();
    for (const auto& [key, value] : unknown_)
      if (!live->unknown.find(key)) live->unknown.insert_or_assign(key, value);
  }
  for (auto it = kept_.begin(); it != kept_.end();) {
    Result<json::Value> now = module_settings_json(it->first, ctx);
    // An entry without settings to compare, either then or now, is dropped like an edited one.
    if (!now || !it->second.settings_then || *now != *it->second.settings_then) {
      it = kept_.erase(it);  // edited since: the edit is the picture's look now
      continue;
    }
    if (!live) live.emplace();
    live->insert_or_assign(it->first, it->second.stored);
    ++it;
  }
  return live;
}

// Names only the modules whose settings were refused, not those kept merely for extra members. The
// views point at string literals and so stay valid.
std::vector<std::string_view> UnreadModules::labels() const {
  std::vector<std::string_view> out;
  for (const auto& [id, kept] : kept_)
    if (kept.unread) out.push_back(module_short_label(id));
  return out;
}

// For a chosen module, the old look's value wins over the captured one. With Film and Grain chosen
// and an old look of Grain and Paper, Film is captured, Grain comes from the old look and Paper is
// left out.
Result<Look> preset_contents(ModuleContext& ctx, const Look& old_look, const std::set<ModuleId>& chosen) {
  Result<Look> look = capture_look(ctx, chosen);
  if (!look) return look;
  for (const auto& [id, value] : old_look)
    if (chosen.contains(id)) (*look)[id] = value;
  return look;
}

// Shares the loaded profile when its stock matches, which saves a load. The result is null when
// the named stock will not load, so callers must check it.
std::shared_ptr<const film_data::Profile> profile_for_stock(std::string_view stock,
                                                            const std::shared_ptr<const film_data::Profile>& loaded) {
  if (loaded && loaded->info.stock == stock) return loaded;
  Result<film_data::Profile> profile = film_data::load_profile(stock);
  if (!profile) {
    logging::logger("talvane::presets")
        ->warn("preset names a stock that will not load: {} ({})", stock, profile.error());
    return nullptr;
  }
  return std::make_shared<const film_data::Profile>(std::move(*profile));
}

}  // namespace talvane::presets
