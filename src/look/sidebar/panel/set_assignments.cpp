/*
 * Reads the --set pairs out of the argument list one at a time: next_set_assignment parses the
 * next pair and says where to resume, and collect_set_assignments repeats it until none is left or
 * one fails.
 */
#include "sidebar/panel/set_assignments.hpp"

#include <cmath>

#include <fmt/format.h>

#include "logging/shown_value.hpp"
#include "util/number_text.hpp"

namespace talvane::main {

Result<std::optional<std::pair<SetAssignment, std::size_t>>> next_set_assignment(const Args& args,
                                                                                 std::size_t position) {
  for (std::size_t i = position; i + 1 < args.size(); ++i) {
    if (args[i] != "--set") continue;
    const std::string& text = args[i + 1];
    // The first '=' splits the text, so `a=b=1` gives key `a` and value `b=1`, which is then
    // refused as a number.
    const auto eq = text.find('=');
    using logging::shown_value;
    if (eq == std::string::npos) return fail(fmt::format("--set: expected id=value, got {}", shown_value(text)));
    SetAssignment a{text.substr(0, eq), 0.0f};
    const std::string value_text = text.substr(eq + 1);
    const auto value = parse_float(value_text);
    if (!value) return fail(fmt::format("--set {}: {} is not a number", shown_value(a.key), shown_value(value_text)));
    if (const auto why = non_finite_reason(shown_value(value_text), *value))
      return fail(fmt::format("--set {}: {}", shown_value(a.key), *why));
    a.value = *value;
    // The resume position is the value's own index; that text holds an '=', so it can't be taken
    // for another --set.
    return std::optional{std::pair{std::move(a), i + 1}};
  }
  return std::optional<std::pair<SetAssignment, std::size_t>>{};
}

Result<std::vector<SetAssignment>> collect_set_assignments(const Args& args) {
  std::vector<SetAssignment> out;
  std::size_t at = 0;
  for (;;) {
    auto next = next_set_assignment(args, at);
    if (!next) return fail(next.error());
    if (!*next) return out;
    out.push_back(std::move((*next)->first));
    at = (*next)->second;
  }
}

}  // namespace talvane::main
