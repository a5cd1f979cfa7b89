#pragma once
#include <string>

namespace talvane::sidebar::panel {

// One `--set` pair: a control key as written and its number.
struct SetAssignment {
  std::string key;
  float value = 0.0f;
};

}  // namespace talvane::sidebar::panel
