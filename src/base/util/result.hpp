#pragma once
// Errors are values: a result holds either the value or the message that says what
// went wrong.
#include <expected>
#include <string>
#include <utility>

namespace talvane {

template <class T>
using Result = std::expected<T, std::string>;

using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string message) {
  return std::unexpected<std::string>(std::move(message));
}

}  // namespace talvane
