// Makes the embedded stock library from the generator's output:
//
//   talvane --make-profiles --force     (writes data/profiles_generated)
//   talvane_promote_profiles [ROOT]     (writes data/profiles and its CHANGELOG.txt)
//
// ROOT is the folder that holds data/, the working folder by default.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>

#include <fmt/format.h>

#include "profile_generator/promote.hpp"

int main(int argc, char** argv) {
  if (argc > 2) {
    std::cerr << "usage: talvane_promote_profiles [ROOT]\n";
    return 2;
  }
  const std::filesystem::path root = argc == 2 ? std::filesystem::path(argv[1]) : std::filesystem::current_path();
  auto promoted = talvane::profile_generator::promote_profiles(root, std::chrono::system_clock::now(), std::cerr);
  if (!promoted) {
    std::cerr << fmt::format("ERROR: {}\n", promoted.error());
    return 1;
  }
  for (const auto& p : *promoted) std::cout << fmt::format("{} <- {}\n", p.id, p.source_file);
  std::cout << fmt::format("Promoted {} profiles into {}\n", promoted->size(), (root / "data" / "profiles").string());
  return 0;
}
