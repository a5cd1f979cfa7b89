/*
 * Hands the path to read_regular_file together with the number 2^30, which is 1,073,741,824.
 */
#include "profile_generator/file_text.hpp"

#include "util/regular_file.hpp"

namespace talvane::profile_generator {

Result<std::string> read_file_bytes(const std::filesystem::path& path) {
  return read_regular_file(path, std::uint64_t{1} << 30);
}

}  // namespace talvane::profile_generator
