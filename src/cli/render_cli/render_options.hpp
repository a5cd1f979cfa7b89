#pragma once
// What the render command takes from the command line besides its two paths.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "imageload/extent.hpp"
#include "sidebar/panel/set_assignment.hpp"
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
  std::vector<sidebar::panel::SetAssignment> set;  // in command-line order
};

// "x,y,w,h": four unsigned whole numbers, white space around each allowed.
Result<RoiRequest> parse_roi(std::string_view text);

// "id=from..to" with a known control key and two numbers; gesture off.
Result<Sweep> parse_sweep(std::string_view text);
// The value of run `run` of `runs`: `from` first, `to` last, evenly between.
float sweep_value(const Sweep& sweep, std::uint64_t run, std::uint64_t runs);

// "truncation", "context" or "resolution".
Result<IsolateKind> parse_isolate(std::string_view text);

enum class OutputFormat { Png, Jpeg };

// The format the output path's extension names, in any case: .png, or .jpg and .jpeg.
Result<OutputFormat> output_format(const std::filesystem::path& path);

}  // namespace talvane::render_cli
