#pragma once
// A look: for each module it carries, that module's settings as JSON (an object for most
// modules, the stock key as a string for the film stock). Looks are values: capturing
// copies the live settings out, applying merges values back in through the module
// settings bridge, and nothing keeps a link to the settings a look came from. Every
// operation takes a module context, which may reach the live settings or a copy of them.
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.hpp"
#include "settings/module_id.hpp"
#include "sidebar/modules/module.hpp"
#include "util/result.hpp"

namespace talvane::film_data {
struct Profile;
}

namespace talvane::json {
class Sink;
}

namespace talvane::presets {

using settings::ModuleId;
using sidebar::modules::ModuleContext;

// Iterated in ascending ModuleId order. Read from JSON as an object whose members are
// named by module keys, and of a key named twice the later value counts. Modules
// outside the look set are kept here and refused only when the look is applied; members
// named by no module of this program (a later version's) are kept in `unknown` as they
// are, never applied, and written back after the modules.
struct Look : std::map<ModuleId, json::Value> {
  using std::map<ModuleId, json::Value>::map;

  json::Object unknown;

  using json_source = json::Value;
  static Result<Look> from_json_source(json::Value&& value);

  friend bool operator==(const Look& a, const Look& b) {
    return static_cast<const std::map<ModuleId, json::Value>&>(a) ==
               static_cast<const std::map<ModuleId, json::Value>&>(b) &&
           a.unknown == b.unknown;
  }
};

// The 19 modules a look may carry, in the order of every list built from them.
inline constexpr std::array<ModuleId, 19> LOOK_MODULES{
    ModuleId::crop,         ModuleId::denoise,           ModuleId::capture_sharpen,     ModuleId::exposure,
    ModuleId::white_balance, ModuleId::hdr,              ModuleId::film_stock,          ModuleId::spectral,
    ModuleId::optical,      ModuleId::film_density,      ModuleId::grain,               ModuleId::enlarger,
    ModuleId::selective,    ModuleId::colorize,          ModuleId::paper_stock,         ModuleId::paper_development,
    ModuleId::negative_conversion, ModuleId::scanner,    ModuleId::sharpen};

// An object with one member per module, in ModuleId order, named by the module's key.
void write_look(json::Sink& s, const Look& look);

bool is_look_module(ModuleId id);

// "Input", "Crop", "Capture", "WB", "Paper Dev", ...: the label in messages and chips.
std::string_view module_short_label(ModuleId id);

// A module of a look that could not be applied.
struct LookError {
  std::string message;
  ModuleId module;

  friend bool operator==(const LookError&, const LookError&) = default;
};

// The modules' settings as JSON; "{label}: {error}" for the first module that fails,
// and nothing of the others.
Result<Look> capture_look(ModuleContext& ctx, const std::set<ModuleId>& modules);

// Merges every carried module into the settings, after resetting every look module the
// look does not carry when `whole_look` is set. A module outside the look set gives
// ("not a look", module); one whose value does not read back keeps its settings and
// gives the reader's text. The other modules are applied regardless.
std::vector<LookError> apply_look(ModuleContext& ctx, const Look& look, bool whole_look);

// The parts of an applied look that this program does not read (a value a later version
// wrote, say), kept as they were stored: writing the picture's look back puts them in
// again, so a stored look never loses a part only because this program cannot read it.
// They are the modules whose value did not read, the modules whose value holds members
// their settings do not, and the look's unknown members. A module the user then edits
// takes the edit instead.
class UnreadModules {
 public:
  // Forgets what was kept, then keeps the carried value of each module `errors` names
  // and of each whose value holds more than its settings do, with the module's settings
  // as they are now, right after the look was applied; and the look's unknown members.
  void take(ModuleContext& ctx, const Look& applied, const std::vector<LookError>& errors);
  void clear() {
    kept_.clear();
    unknown_ = json::Object();
  }
  // `live` with the kept value of each module whose settings are still those it had when
  // the look was applied (a module edited since is forgotten), and the unknown members.
  std::optional<Look> keep_in(ModuleContext& ctx, std::optional<Look> live);

  bool empty() const { return kept_.empty() && unknown_.empty(); }
  // "Grain", ...: the labels of the kept modules whose value did not read, in ModuleId
  // order.
  std::vector<std::string_view> labels() const;

 private:
  struct Kept {
    json::Value stored;
    std::optional<json::Value> settings_then;  // none when the settings did not read
    bool unread = true;                        // false: it read, and holds more
  };
  std::map<ModuleId, Kept> kept_;
  json::Object unknown_;
};

// Resets each look module the look does not carry (all 19 for an empty look).
void reset_uncarried_modules(ModuleContext& ctx, const Look& look);

// The chosen modules captured from the settings, except that a module the old look
// carries keeps the old look's value.
Result<Look> preset_contents(ModuleContext& ctx, const Look& old_look, const std::set<ModuleId>& chosen);

// The profile of a stock a look names: the loaded one when its stock key matches,
// else the built-in profile of that stock; none (with a warning logged under
// talvane::presets) when that does not load.
std::shared_ptr<const film_data::Profile> profile_for_stock(std::string_view stock,
                                                            const std::shared_ptr<const film_data::Profile>& loaded);

}  // namespace talvane::presets
