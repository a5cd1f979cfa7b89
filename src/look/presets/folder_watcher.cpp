/*
 * Tells a channel that something changed in a watched folder, without saying what. `create` opens
 * an inotify descriptor and an eventfd and starts a thread in `run`, which sleeps in poll on both;
 * `watch` then adds folders to the same inotify descriptor from the caller's side. The destructor
 * signals the eventfd, and the thread leaves its loop.
 */
#include "presets/folder_watcher.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "util/thread_name.hpp"
#include "util/thread_start.hpp"

namespace talvane::presets {

Result<std::unique_ptr<FolderWatcher>> FolderWatcher::create(Sender<FolderNotification> sender) {
  const int inotify_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotify_fd < 0) return fail(std::strerror(errno));
  const int stop_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stop_fd < 0) {
    // Closing the other descriptor may change errno, so it is saved first.
    const int err = errno;
    ::close(inotify_fd);
    return fail(std::strerror(err));
  }
  // From here the object owns both descriptors, so a failed thread start closes them through the
  // destructor. The thread may hold the raw pointer because the object stays at its heap address
  // and the destructor joins before it goes.
  std::unique_ptr<FolderWatcher> watcher(new FolderWatcher(inotify_fd, stop_fd));
  Result<std::thread> thread =
      try_start_thread("the folder watcher", [w = watcher.get(), s = std::move(sender)]() mutable { w->run(std::move(s)); });
  if (!thread) return fail(std::move(thread.error()));
  watcher->thread_ = std::move(*thread);
  return watcher;
}

FolderWatcher::FolderWatcher(int inotify_fd, int stop_fd) : inotify_fd_(inotify_fd), stop_fd_(stop_fd) {}

FolderWatcher::~FolderWatcher() {
  const std::uint64_t one = 1;
  while (::write(stop_fd_, &one, sizeof one) < 0 && errno == EINTR) {
  }
  // The thread still polls both descriptors, so they may be closed only after it has ended.
  if (thread_.joinable()) thread_.join();
  ::close(stop_fd_);
  ::close(inotify_fd_);
}

// Each call adds to the folders already watched. IN_ONLYDIR makes a path that is not a folder
// fail.
Status FolderWatcher::watch(const std::filesystem::path& folder) {
  constexpr std::uint32_t events = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM |
                                   IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
  if (::inotify_add_watch(inotify_fd_, folder.c_str(), events) < 0) return fail(std::strerror(errno));
  return {};
}

void FolderWatcher::run(Sender<FolderNotification> sender) {
  set_current_thread_name("preset watcher");
  alignas(inotify_event) char buffer[4096];
  pollfd fds[2] = {{inotify_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
  for (;;) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      sender.send(fail(std::strerror(errno)));
      return;
    }
    // Stopping comes before pending events, so a busy folder cannot delay the destructor.
    if (fds[1].revents != 0) return;
    if (fds[0].revents == 0) continue;
    bool any = false;
    // Reads until EAGAIN and ignores the contents, so a burst of ten queued events gives a single
    // notification.
    for (;;) {
      const ssize_t n = ::read(inotify_fd_, buffer, sizeof buffer);
      if (n > 0) {
        any = true;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) break;
      sender.send(fail(n == 0 ? std::string("the watch ended") : std::string(std::strerror(errno))));
      return;
    }
    if (any) sender.send(FolderNotification{});
  }
}

}  // namespace talvane::presets
