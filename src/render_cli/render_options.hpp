#pragma once
// What the render command takes from the command line besides its two paths.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "extent.hpp"
#include "util/result.hpp"

namespace talvane::render_cli {

enum class IsolateKind { Truncation, Context, Resolution };

std::string_view isolate_name(IsolateKind kind);

struct RoiRequest {
  Extent extent;
  std::optional<std::uint32_t> margin;  // none: the planner chooses
};

// A control swept over a range of values, one value per run.
struct Sweep {
  std::string control;
  float from = 0;
  float to = 0;
  bool gesture = false;
};

struct RenderOptions {
  std::optional<float> zoom;
  std::optional<RoiRequest> roi;
  std::uint64_t repeat = 1;
  std::optional<Sweep> sweep;
  bool analyse = false;
  std::optional<std::optional<IsolateKind>> roi_verify;
};

// "x,y,w,h": four unsigned whole numbers, white space around each allowed.
Result<RoiRequest> parse_roi(std::string_view text);

// "truncation", "context" or "resolution".
Result<IsolateKind> parse_isolate(std::string_view text);

}  // namespace talvane::render_cli
