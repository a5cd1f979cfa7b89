#pragma once
// What the sidebar's cards are handed for one frame besides the sidebar state: the live
// settings bound to the modules, the value requests that arrived by key this frame (title
// bar chips, menu actions; never the launch's `--set`, which is applied once before the
// first frame), and the window's state the cards and their title bars show.
#include <cstdint>
#include <optional>
#include <span>

#include "sidebar/ctl.hpp"
#include "sidebar/modules/module.hpp"
#include "sidebar/panel/apply.hpp"

namespace talvane::sidebar::widgets::module_header {
struct HeadState;
}

namespace talvane::sidebar::panel {

struct ExportJobView {
  std::uint64_t index = 0;  // the picture in progress, from 0
  std::uint64_t total = 0;
};

struct SidebarFrame {
  modules::ModuleContext& modules;
  std::span<const NamedValue> queued;
  const controls::CtlApp* app = nullptr;  // none: the empty record
  bool picker_armed = false;              // the white-balance eyedropper is armed
  std::optional<ExportJobView> export_job;
  std::optional<float> export_progress;
  float export_wash = 0.0f;
  const widgets::module_header::HeadState* head = nullptr;  // none: empty slots, no job, no tool
};

}  // namespace talvane::sidebar::panel
