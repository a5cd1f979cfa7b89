#pragma once
// A film or paper stock as the simulation holds it: what the stock is (ProfileInfo) and
// what was measured of it (ProfileData), read from one profile document, a JSON object
// with the blocks `metadata` (ignored), `info` and `data`. Once read, a Profile is not
// changed; holders share it read-only (std::shared_ptr<const Profile>).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "film_data/profile_data.hpp"
#include "json/form.hpp"
#include "record/field.hpp"
#include "util/result.hpp"

namespace talvane::film_data {

enum class ProfileType : std::uint8_t { Negative, Positive };  // positive: a reversal film
enum class ProfileSupport : std::uint8_t { Film, Paper };
enum class ProfileStage : std::uint8_t { Filming, Printing };  // exposed in a camera, or printed on
enum class ProfileUse : std::uint8_t { Still, Cine };
enum class Antihalation : std::uint8_t { Strong, Weak, No };
enum class ChannelModel : std::uint8_t { Color, Bw };

}  // namespace talvane::film_data

namespace talvane::record {
template <>
struct EnumNames<film_data::ProfileType> {
  static constexpr std::array<std::string_view, 2> names{"Negative", "Positive"};
};
template <>
struct EnumNames<film_data::ProfileSupport> {
  static constexpr std::array<std::string_view, 2> names{"Film", "Paper"};
};
template <>
struct EnumNames<film_data::ProfileStage> {
  static constexpr std::array<std::string_view, 2> names{"Filming", "Printing"};
};
template <>
struct EnumNames<film_data::ProfileUse> {
  static constexpr std::array<std::string_view, 2> names{"Still", "Cine"};
};
template <>
struct EnumNames<film_data::Antihalation> {
  static constexpr std::array<std::string_view, 3> names{"Strong", "Weak", "No"};
};
template <>
struct EnumNames<film_data::ChannelModel> {
  static constexpr std::array<std::string_view, 2> names{"Color", "Bw"};
};
}  // namespace talvane::record

namespace talvane::film_data {

struct ProfileInfo {
  std::string stock;  // the stock id, lower case with underscores
  std::string name;
  ProfileType type = ProfileType::Negative;
  ProfileSupport support = ProfileSupport::Film;
  ProfileStage stage = ProfileStage::Filming;
  ProfileUse use = ProfileUse::Still;
  Antihalation antihalation = Antihalation::Strong;
  std::optional<std::string> target_print;  // the print material's stock id
  ChannelModel channel_model = ChannelModel::Color;
  std::string densitometer;  // "status_M", "status_A"
  float log_sensitivity_density_over_min = 0.0f;  // density above minimum where log_sensitivity holds
  std::string reference_illuminant;
  std::string viewing_illuminant;

  template <class V>
  void visit(V& v) {
    using record::field;
    v(field(stock, "stock"));
    v(field(name, "name"));
    v(field(type, "type"));
    v(field(support, "support"));
    v(field(stage, "stage"));
    v(field(use, "use"));
    v(field(antihalation, "antihalation"));
    v(field(target_print, "target_print"));
    v(field(channel_model, "channel_model"));
    v(field(densitometer, "densitometer"));
    v(field(log_sensitivity_density_over_min, "log_sensitivity_density_over_min"));
    v(field(reference_illuminant, "reference_illuminant"));
    v(field(viewing_illuminant, "viewing_illuminant"));
  }
  static constexpr json::Form json_form{"ProfileInfo", json::Missing::refused, json::EnumCase::snake_case};
};

struct Profile {
  ProfileInfo info;
  ProfileData data;

  template <class V>
  void visit(V& v) {
    using record::field;
    v(field(info, "info"));
    v(field(data, "data"));
  }
  static constexpr json::Form json_form{"Profile", json::Missing::refused};
};

// Reads one profile document (after its NaN tokens were turned into null); errors
// carry the position at which they were found.
Result<Profile> parse_profile(std::string_view text);

}  // namespace talvane::film_data
