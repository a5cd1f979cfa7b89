/*
 * Copies the arguments into owned strings and answers each query by an exact-match scan from the
 * front, so the first of several equal words decides.
 */
#include "util/args.hpp"


namespace talvane::main {

Args::Args(int argc, char** argv) {
  items_.reserve(static_cast<std::size_t>(argc));
  for (int i = 0; i < argc; ++i) items_.emplace_back(argv[i]);
}

std::optional<std::size_t> Args::find(std::string_view word) const {
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (items_[i] == word) return i;
  return std::nullopt;
}

bool Args::flag(std::string_view word) const { return find(word).has_value(); }

std::optional<std::string_view> Args::value(std::string_view word) const {
  const auto i = find(word);
  // With two elements and the word at index 1, 1 + 1 >= 2 gives none.
  if (!i || *i + 1 >= items_.size()) return std::nullopt;
  return items_[*i + 1];
}

}  // namespace talvane::main
