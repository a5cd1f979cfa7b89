#pragma once
// Interaction ids: a parent id combined with values (a fixed word, a label, an index), so
// a widget keeps its hover, drag and memory state from frame to frame.
#include <cstdint>
#include <functional>
#include <string_view>

namespace talvane::ui::kit {

class Id {
 public:
  constexpr Id() = default;
  static constexpr Id from(std::string_view word) { return Id().with(word); }

  constexpr Id with(std::string_view word) const {
    std::uint64_t h = mix(value_ ^ 0x7f4a7c15u);
    for (const char c : word) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
    return Id(mix(h ^ word.size()));
  }
  constexpr Id with(std::uint64_t n) const { return Id(mix(value_ ^ mix(n + 0x9e3779b97f4a7c15ull))); }

  constexpr std::uint64_t value() const { return value_; }
  // The 32-bit form the toolkit keys its own state by; never 0, which means "no item" there.
  constexpr std::uint32_t folded() const {
    const auto v = static_cast<std::uint32_t>(value_ ^ (value_ >> 32));
    return v == 0 ? 1u : v;
  }
  friend constexpr bool operator==(Id, Id) = default;

 private:
  constexpr explicit Id(std::uint64_t v) : value_(v) {}
  // splitmix64's finaliser: every input bit reaches every output bit.
  static constexpr std::uint64_t mix(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
  std::uint64_t value_ = 0;
};

}  // namespace talvane::ui::kit

template <>
struct std::hash<talvane::ui::kit::Id> {
  std::size_t operator()(talvane::ui::kit::Id id) const noexcept { return static_cast<std::size_t>(id.value()); }
};
