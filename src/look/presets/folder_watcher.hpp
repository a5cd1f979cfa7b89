#pragma once
// Notifications of changes in one folder (not its sub-folders), from the kernel's inotify
// interface. A thread of its own waits for events and sends one notification per batch
// into a channel: success for events, an error text when reading them failed (the
// thread ends then). The receiver only needs to know that something happened.
#include <filesystem>
#include <memory>
#include <thread>

#include "util/channel.hpp"
#include "util/result.hpp"

namespace talvane::presets {

using FolderNotification = Status;

class FolderWatcher {
 public:
  // The inotify instance and the thread; the system's text when either cannot be had.
  static Result<std::unique_ptr<FolderWatcher>> create(Sender<FolderNotification> sender);
  ~FolderWatcher();
  FolderWatcher(const FolderWatcher&) = delete;
  FolderWatcher& operator=(const FolderWatcher&) = delete;

  // Watches `folder` itself for files created, written, removed, renamed or changed in
  // their attributes; the system's text on failure.
  Status watch(const std::filesystem::path& folder);

 private:
  FolderWatcher(int inotify_fd, int stop_fd);
  void run(Sender<FolderNotification> sender);

  int inotify_fd_;
  int stop_fd_;
  std::thread thread_;
};

}  // namespace talvane::presets
