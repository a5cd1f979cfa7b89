#pragma once
// `--set id=value`: any sidebar control given a value from the command line, addressed by
// its key. Every "--set" that is not the last argument takes the next argument, which
// stays visible to every other option search.
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "util/args.hpp"
#include "sidebar/panel/apply.hpp"
#include "util/result.hpp"

namespace talvane::main {

using sidebar::panel::SetAssignment;

// The next assignment at or after `position` with the position after it, none at the
// end; fails with "--set: expected id=value, got {}" or "--set {}: {} is not a number".
// A value that reads but is not finite fails with "--set {}: {} is not a finite number",
// a numeral beyond a float's range with "--set {}: {} is out of range (beyond ±3.4e38)":
// a setting never takes infinity or NaN from the command line. A long key or value is
// cut in these messages, as logging::shown_value cuts it.
Result<std::optional<std::pair<SetAssignment, std::size_t>>> next_set_assignment(const Args& args,
                                                                                 std::size_t position);
// Every assignment, in argument order; duplicates stay.
Result<std::vector<SetAssignment>> collect_set_assignments(const Args& args);

}  // namespace talvane::main
