#pragma once
// How a record appears in JSON, declared by the record beside its field list:
//
//   static constexpr json::Form json_form{"GrainSettings"};                    // lenient
//   static constexpr json::Form json_form{"Qualifier", json::Missing::refused};  // strict
//
// `name` is the record's name in errors ("invalid type: ..., expected struct {name}").
// A lenient record fills a missing key from its defaults (a missing sub-record comes
// whole from the outer record's defaults; a present one fills its own missing keys from
// its own defaults). A strict record refuses a missing key ("missing field `{}`"),
// except that a missing optional field reads as none and a field declared
// `.or_default()` keeps its default. Enumerations inside the record are written with
// their declared names, or converted to snake_case or UpperCamelCase. With
// `NonFinite::keeps_default`, a number field (or an element of a fixed-size array of
// numbers) that holds null, or a number beyond the field's range, keeps its default and
// is logged as a warning instead of failing the read (a cursor can forgive the same for
// every record it reads, json/tokens.hpp); otherwise either fails the read. `variant`
// is what an enumeration field of the record expects in the error for a value that is
// no string or map ("invalid type: integer 5, expected {variant}").
#include <cstdint>
#include <string>
#include <string_view>

namespace talvane::json {

enum class Missing : std::uint8_t { defaults, refused };
enum class EnumCase : std::uint8_t { as_declared, snake_case, upper_camel_case };
enum class NonFinite : std::uint8_t { refused, keeps_default };

struct Form {
  std::string_view name;
  Missing missing = Missing::defaults;
  EnumCase enum_case = EnumCase::as_declared;
  NonFinite non_finite = NonFinite::refused;
  std::string_view variant = "string or map";
};

// A declared variant name in the given case: "WholeLook" is "whole_look" in snake_case,
// "whole_look" is "WholeLook" in UpperCamelCase (ASCII letters only are converted).
std::string cased_name(std::string_view declared, EnumCase enum_case);

}  // namespace talvane::json
