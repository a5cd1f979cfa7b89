/*
 * Turns a choice made in a native dialog into a `DialogAnswer`: a path, an empty optional for a
 * cancel, or an error text. For zenity, an argument list is built first, then `run` starts the
 * program, reads its output to the end and judges its exit status, blocking throughout.
 * `DesktopFileDialogs` asks the portal first and goes on to zenity only when the portal gives no
 * answer at all. `file_uri_to_path` serves callers that receive a URI instead of a plain path.
 */
#include "presets/file_dialogs.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include <fmt/format.h>

extern char** environ;

namespace talvane::presets {

namespace {

// zenity prints the chosen path and a newline; a path is far shorter than this.
constexpr std::size_t MAX_ZENITY_OUTPUT = 64 * 1024;

// The value 0 to 15, or -1 for any other character, so that a bad digit cannot be mistaken for 0.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Result<std::filesystem::path> file_uri_to_path(std::string_view uri) {
  constexpr std::string_view scheme = "file://";
  auto not_local = [&] { return fail(fmt::format("the file dialog chose {}, which is not a local file", uri)); };
  if (!uri.starts_with(scheme)) return not_local();
  std::string_view rest = uri.substr(scheme.size());
  // Only the word goes and the slash stays, so "localhost/tmp/x" becomes the absolute "/tmp/x".
  // Any other host leaves no leading slash and is refused below.
  if (rest.starts_with("localhost/")) rest.remove_prefix(std::string_view("localhost").size());
  if (!rest.starts_with('/')) return not_local();
  std::string path;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] != '%') {
      path += rest[i];
      continue;
    }
    // Both digits must lie inside the text: in "/a%4" the percent sign is at 2 and the size is 4,
    // so 2 + 2 < 4 fails and the URI is refused.
    const int hi = i + 2 < rest.size() ? hex_digit(rest[i + 1]) : -1;
    const int lo = i + 2 < rest.size() ? hex_digit(rest[i + 2]) : -1;
    if (hi < 0 || lo < 0) return not_local();
    const char c = static_cast<char>(hi * 16 + lo);
    // A NUL byte would cut the path short in system calls that take C strings.
    if (c == '\0') return not_local();
    path += c;
    i += 2;
  }
  return std::filesystem::path(path);
}

// A proposed name, even an empty one, is what makes this a save dialog; without it the same list
// opens a file.
std::vector<std::string> ZenityFileDialogs::arguments(std::string_view title, const FileFilter& filter,
                                                      std::optional<std::string_view> proposed_name) {
  std::vector<std::string> args{"--file-selection", fmt::format("--title={}", title),
                                fmt::format("--file-filter={} | *.{}", filter.name, filter.extension)};
  if (proposed_name) {
    args.emplace_back("--save");
    args.emplace_back("--confirm-overwrite");
    args.push_back(fmt::format("--filename={}", *proposed_name));
  }
  return args;
}

std::vector<std::string> ZenityFileDialogs::arguments(const OpenFileRequest& request) {
  std::vector<std::string> args{"--file-selection", fmt::format("--title={}", request.title)};
  for (const FileFilterSet& filter : request.filters) {
    // Each pattern brings its own leading space, which is why the format below has none after the
    // bar: "png" and "jpg" under "Images" give "Images | *.png *.jpg".
    std::string patterns;
    for (const std::string& extension : filter.extensions) patterns += fmt::format(" *.{}", extension);
    args.push_back(fmt::format("--file-filter={} |{}", filter.name, patterns));
  }
  // zenity starts in the folder of the name it is given and proposes its last part.
  if (request.folder || request.file_name) {
    std::string start = request.folder ? request.folder->string() : std::string();
    // Without the closing slash the folder's own last part would be taken as the proposed name.
    if (request.folder && !start.ends_with('/')) start += '/';
    args.push_back(fmt::format("--filename={}{}", start, request.file_name.value_or("")));
  }
  return args;
}

DialogAnswer ZenityFileDialogs::open_file(const OpenFileRequest& request) { return run(arguments(request)); }

DialogAnswer ZenityFileDialogs::save_file(std::string_view title, const FileFilter& filter,
                                          std::string_view proposed_name) {
  return run(arguments(title, filter, proposed_name));
}

DialogAnswer ZenityFileDialogs::open_file(std::string_view title, const FileFilter& filter) {
  return run(arguments(title, filter, std::nullopt));
}

DialogAnswer ZenityFileDialogs::run(const std::vector<std::string>& arguments) {
  auto cannot = [&](int err) { return fail(fmt::format("no file dialog could be shown: {}: {}", program_, std::strerror(err))); };
  int out[2];
  // Close-on-exec keeps both pipe ends out of the child; the copy that dup2 puts on its standard
  // output does not inherit the flag.
  if (::pipe2(out, O_CLOEXEC) != 0) return cannot(errno);

  // The pointers borrow from `program_` and `arguments`, which outlive the spawn call; the null
  // pointer ends the list.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program_.c_str()));
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, program_.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  // posix_spawnp returns its error number instead of setting errno, so that value is what gets
  // reported.
  if (spawned != 0) {
    ::close(out[0]);
    return cannot(spawned);
  }

  std::string output;
  char buffer[4096];
  // The read ends only when every write end is closed, which is why the parent closed its own copy
  // above.
  for (;;) {
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Past the limit the bytes are still read but dropped, so the child cannot block on a full
    // pipe. The last append may overshoot the limit by less than one buffer.
    if (output.size() < MAX_ZENITY_OUTPUT) output.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  int status = 0;
  // Waiting comes after the pipe is drained, since a child blocked on writing would never exit; it
  // also reaps the process.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }

  if (!WIFEXITED(status)) return fail(fmt::format("the file dialog ({}) ended abnormally", program_));
  const int code = WEXITSTATUS(status);
  // zenity exits with 1 when the user cancels, which is a successful answer without a path.
  if (code == 1) return std::optional<std::filesystem::path>();
  if (code != 0) return fail(fmt::format("the file dialog ({}) failed with exit status {}", program_, code));
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
  if (output.empty()) return std::optional<std::filesystem::path>();
  return std::optional<std::filesystem::path>(std::filesystem::path(output));
}

DialogAnswer DesktopFileDialogs::save_file(std::string_view title, const FileFilter& filter,
                                           std::string_view proposed_name) {
  // An empty optional means that the portal could not be asked. A cancel or an error from it is
  // returned as it is, so the user does not meet a second dialog.
  if (std::optional<DialogAnswer> answer = portal_save_file(title, filter, proposed_name)) return std::move(*answer);
  return zenity_.save_file(title, filter, proposed_name);
}

DialogAnswer DesktopFileDialogs::open_file(std::string_view title, const FileFilter& filter) {
  if (std::optional<DialogAnswer> answer = portal_open_file(title, filter)) return std::move(*answer);
  return zenity_.open_file(title, filter);
}

}  // namespace talvane::presets

namespace talvane::presets {

DialogAnswer DesktopFileDialogs::open_file(const OpenFileRequest& request) {
  if (std::optional<DialogAnswer> answer = portal_open_file(request)) return std::move(*answer);
  return zenity_.open_file(request);
}

}  // namespace talvane::presets
