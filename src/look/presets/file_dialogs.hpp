#pragma once
// Native file dialogs for importing and exporting presets. A call blocks until the
// dialog closes and gives the chosen path, none when the user cancelled, or an error
// when no dialog could be shown. The desktop form asks the desktop portal's file chooser
// over D-Bus and falls back to zenity, which is started directly with its arguments (no
// shell, so no character of a proposed name is interpreted).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace talvane::presets {

struct FileFilter {
  std::string_view name;       // "Talvane preset"
  std::string_view extension;  // "json", without the dot
};

inline constexpr FileFilter PRESET_FILE_FILTER{"Talvane preset", "json"};

using DialogAnswer = Result<std::optional<std::filesystem::path>>;

// A filter of several extensions (without dots), matched as written.
struct FileFilterSet {
  std::string name;
  std::vector<std::string> extensions;
};

// A dialog that opens one file of any of the filters, starting in `folder` when given,
// with `file_name` proposed where the dialog takes one.
struct OpenFileRequest {
  std::string title;
  std::vector<FileFilterSet> filters;
  std::optional<std::filesystem::path> folder;
  std::optional<std::string> file_name;
};

class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  virtual DialogAnswer save_file(std::string_view title, const FileFilter& filter, std::string_view proposed_name) = 0;
  virtual DialogAnswer open_file(std::string_view title, const FileFilter& filter) = 0;
};

// The desktop portal's file chooser; none when the portal cannot be reached (no
// session bus, or no portal on it), so that another mechanism can be tried.
std::optional<DialogAnswer> portal_save_file(std::string_view title, const FileFilter& filter,
                                             std::string_view proposed_name);
std::optional<DialogAnswer> portal_open_file(std::string_view title, const FileFilter& filter);
// The portal's open dialog takes the starting folder but no proposed name.
std::optional<DialogAnswer> portal_open_file(const OpenFileRequest& request);

// The local path of a "file://" URI, percent escapes decoded; an error for any other
// URI.
Result<std::filesystem::path> file_uri_to_path(std::string_view uri);

// zenity's file selection, run as `program` with the arguments below.
class ZenityFileDialogs final : public FileDialogs {
 public:
  explicit ZenityFileDialogs(std::string program = "zenity") : program_(std::move(program)) {}
  DialogAnswer save_file(std::string_view title, const FileFilter& filter, std::string_view proposed_name) override;
  DialogAnswer open_file(std::string_view title, const FileFilter& filter) override;
  DialogAnswer open_file(const OpenFileRequest& request);

  // The argument list after the program name; every value is one argument.
  static std::vector<std::string> arguments(std::string_view title, const FileFilter& filter,
                                            std::optional<std::string_view> proposed_name);
  static std::vector<std::string> arguments(const OpenFileRequest& request);

 private:
  DialogAnswer run(const std::vector<std::string>& arguments);
  std::string program_;
};

// The portal, else zenity.
class DesktopFileDialogs final : public FileDialogs {
 public:
  DialogAnswer save_file(std::string_view title, const FileFilter& filter, std::string_view proposed_name) override;
  DialogAnswer open_file(std::string_view title, const FileFilter& filter) override;
  DialogAnswer open_file(const OpenFileRequest& request);

 private:
  ZenityFileDialogs zenity_;
};

}  // namespace talvane::presets
