#pragma once
// Links planted at the name of a file the program keeps in its own folders, each leading
// where no write may reach: a file of the user's, a large file, a folder, a loop, nothing.
// A write at such a name either replaces the link with its file or fails; what the link
// led to stays exactly as it was.
#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>
#include <string_view>

#include "support/temp_dir.hpp"

namespace talvane::testing {

enum class LinkTo { File, BigFile, Folder, Loop, Nothing };

inline constexpr std::array<LinkTo, 5> EVERY_LINK{LinkTo::File, LinkTo::BigFile, LinkTo::Folder, LinkTo::Loop,
                                                  LinkTo::Nothing};

inline std::string_view link_name(LinkTo to) {
  switch (to) {
    case LinkTo::File: return "a link to a file";
    case LinkTo::BigFile: return "a link to a big file";
    case LinkTo::Folder: return "a link to a folder";
    case LinkTo::Loop: return "a link loop";
    case LinkTo::Nothing: return "a dangling link";
  }
  return "";
}

class PlantedLink {
 public:
  // Plants at `at` a link to what `to` names, made in `elsewhere` (a folder outside the
  // program's); a file the link leads to holds `contents` (a big one, then 300 MB more).
  PlantedLink(LinkTo to, const std::filesystem::path& at, const std::filesystem::path& elsewhere,
              const std::string& contents = "the user's own notes\n")
      : to_(to), at_(at), contents_(contents) {
    namespace fs = std::filesystem;
    fs::create_directories(elsewhere);
    fs::create_directories(at.parent_path());
    switch (to) {
      case LinkTo::File:
      case LinkTo::BigFile:
        target_ = elsewhere / "notes.txt";
        write_text(target_, contents);
        if (to == LinkTo::BigFile) fs::resize_file(target_, contents.size() + (std::uintmax_t{300} << 20));
        break;
      case LinkTo::Folder:
        target_ = elsewhere / "pictures";
        fs::create_directories(target_);
        write_text(target_ / "kept.txt", contents);
        break;
      case LinkTo::Loop:
        target_ = elsewhere / "loop";
        fs::create_symlink(at, target_);
        break;
      case LinkTo::Nothing: target_ = elsewhere / "nothing-yet"; break;
    }
    fs::create_symlink(target_, at);
    ::lstat(target_.c_str(), &before_);
  }

  // Whatever the link led to is as it was: the same bytes, never opened for writing (the
  // same size and change time), nothing new where nothing was.
  bool untouched() const {
    namespace fs = std::filesystem;
    struct stat now {};
    const bool present = ::lstat(target_.c_str(), &now) == 0;
    if (to_ == LinkTo::Nothing) return !present;
    if (!present || now.st_size != before_.st_size || now.st_ctim.tv_sec != before_.st_ctim.tv_sec ||
        now.st_ctim.tv_nsec != before_.st_ctim.tv_nsec)
      return false;
    switch (to_) {
      case LinkTo::File: return read_text(target_) == contents_;
      case LinkTo::BigFile: return read_text_start(target_, contents_.size()) == contents_;
      case LinkTo::Folder:
        return std::distance(fs::directory_iterator(target_), fs::directory_iterator()) == 1 &&
               read_text(target_ / "kept.txt") == contents_;
      case LinkTo::Loop: return fs::is_symlink(fs::symlink_status(target_));
      case LinkTo::Nothing: break;
    }
    return false;
  }

  // A write at the name replaced the link with a regular file of its own.
  bool replaced() const { return std::filesystem::is_regular_file(std::filesystem::symlink_status(at_)); }
  // A write at the name failed and left the link where it was.
  bool left() const { return std::filesystem::is_symlink(std::filesystem::symlink_status(at_)); }

 private:
  static std::string read_text_start(const std::filesystem::path& path, std::size_t size) {
    std::string text(size, '\0');
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) return {};
    text.resize(std::fread(text.data(), 1, size, in));
    std::fclose(in);
    return text;
  }

  LinkTo to_;
  std::filesystem::path at_;
  std::filesystem::path target_;
  std::string contents_;
  struct stat before_ {};
};

}  // namespace talvane::testing
