#pragma once
// Where the updater looks for releases and what it trusts. The defaults are the
// program's own; tests point them at a server of their own.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "updater/command_runner.hpp"
#include "updater/extract.hpp"
#include "updater/manifest.hpp"
#include "updater/release_key.hpp"
#include "util/result.hpp"

namespace talvane::updater {

inline constexpr std::string_view UPDATE_ENDPOINT = "https://releases.talvane.org/updates";
inline constexpr std::string_view CURRENT_VERSION = TALVANE_VERSION;

// The running program's file, as the system names it.
Result<std::filesystem::path> current_executable();

struct UpdateConfig {
  std::string endpoint{UPDATE_ENDPOINT};  // https base address without a trailing "/"
  PublicKey release_key = RELEASE_PUBLIC_KEY;
  std::optional<std::filesystem::path> ca_file;  // trust anchors in place of the system's
  std::chrono::seconds check_timeout{10};        // the whole check request
  std::chrono::seconds download_timeout{300};    // connecting, and any stall of an install download
  std::string current_version{CURRENT_VERSION};
  std::optional<std::filesystem::path> temp_dir;  // else TMPDIR, else /tmp
  std::function<Result<std::filesystem::path>()> executable = current_executable;
  std::shared_ptr<CommandRunner> runner = system_runner();
  BlockWriter write_block = nullptr;  // how unpacked data is written; libarchive's when null

  // The endpoint followed by "/" and `name`.
  std::string address(std::string_view name) const;
  // The folder that holds the working folder.
  std::filesystem::path temp_folder() const;
};

}  // namespace talvane::updater
