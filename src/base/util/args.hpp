#pragma once
// The program's argument list (program path first) and the three ways options are
// found in it. Every option is searched over the whole list on its own, so one element
// can be the value of one option and the word of another.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvane::main {

class Args {
 public:
  explicit Args(std::vector<std::string> items) : items_(std::move(items)) {}
  Args(int argc, char** argv);

  // Present when any element equals `word`.
  bool flag(std::string_view word) const;
  // The element after the first occurrence of `word`, verbatim; none when `word` is
  // absent or is the last element.
  std::optional<std::string_view> value(std::string_view word) const;
  // Index of the first element equal to `word`.
  std::optional<std::size_t> find(std::string_view word) const;

  std::size_t size() const { return items_.size(); }
  const std::string& operator[](std::size_t i) const { return items_[i]; }
  const std::vector<std::string>& items() const { return items_; }

 private:
  std::vector<std::string> items_;
};

}  // namespace talvane::main
