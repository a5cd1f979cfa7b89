/*
 * Shortens a step list by baking a stretch of it into one table. compose_lut asks
 * find_composable_run for the stretch and its key, takes the table from the context's cache or has
 * bake_run make it, and splices a single table step in its place. Failure at any point yields no
 * list, which leaves the caller's steps untouched.
 */
#include "gpu/compose.hpp"

#include <variant>

#include "gpu/chain.hpp"
#include "gpu/image.hpp"
#include "gpu/lut3d.hpp"
#include "util/siphash.hpp"

namespace talvane::gpu {

namespace {

namespace fs = film_simulation;

// A table can stand for steps whose result depends on the value alone. Log10Less also reads a
// field that differs from pixel to pixel, so it ends the run.
bool continues_a_run(const fs::Step& step) {
  if (std::holds_alternative<fs::TableStep>(step.op) || std::holds_alternative<fs::ScaleStep>(step.op)) return true;
  const auto* curves = std::get_if<fs::CurveStep>(&step.op);
  return curves != nullptr && curves->input != fs::CurveInput::Log10Less;
}

// The run must begin with a table step, because its input box becomes the box of the baked table.
Result<std::shared_ptr<const GpuLut3D>> bake_run(VulkanContext& context, std::span<const fs::Step> run) {
  const auto& first = device_table(*std::get<fs::TableStep>(run.front().op).table);
  const std::vector<float> axes = compose_grid_axes(first.input_min(), first.inv_range());
  auto grid = upload_storage(context, std::span<const float>(axes));
  if (!grid) return fail(grid.error());
  auto volume = context.create_volume(kComposedResolution, true);
  if (!volume) return fail(volume.error());
  // The table reads a uniform grid and never its warp, but the binding must exist.
  auto pq = upload_storage(context, std::span<const float>{});
  // Nothing owns the volume yet, so it has to be retired by hand here; the table made below takes
  // it over.
  if (!pq) {
    context.retire_volume(*volume);
    return fail(pq.error());
  }
  TableGrid box{.uniform_grid = true, .input_min = first.input_min()};
  for (std::size_t c = 0; c < 3; ++c) {
    const float max = first.input_min()[c] + 1.0f / first.inv_range()[c];
    box.inv_range[c] = 1.0f / (max - first.input_min()[c]);
  }
  auto table = std::make_shared<const GpuLut3D>(context, *volume, std::move(*pq), box);
  if (auto s = bake_chain(context, **grid, kComposedResolution, run, *volume); !s) return fail(s.error());
  return table;
}

}  // namespace

std::vector<float> compose_grid_axes(const std::array<float, 3>& input_min, const std::array<float, 3>& inv_range) {
  std::vector<float> axes;
  axes.reserve(3 * kComposedResolution);
  for (std::size_t c = 0; c < 3; ++c) {
    // With a minimum of -1 and an inverse range of 0.5 the span is 2, so k = 60 gives 0 and k =
    // 120 gives 1.
    const float span = 1.0f / inv_range[c];
    for (std::uint32_t k = 0; k < kComposedResolution; ++k)
      axes.push_back(input_min[c] + (static_cast<float>(k) * span) / static_cast<float>(kComposedResolution - 1));
  }
  return axes;
}

std::optional<ComposableRun> find_composable_run(std::span<const fs::Step> steps) {
  std::optional<ComposableRun> best;
  for (std::size_t start = 0; start < steps.size(); ++start) {
    if (!std::holds_alternative<fs::TableStep>(steps[start].op)) continue;
    std::size_t length = 1;
    while (start + length < steps.size() && continues_a_run(steps[start + length])) ++length;
    // `>=` lets a later run of equal length win. A run starting at a later table inside a longer
    // one is shorter and cannot replace it.
    if (length >= 2 && (!best || length >= best->length)) best = ComposableRun{start, length, 0};
  }
  if (!best) return std::nullopt;
  SipHasher13 h;
  h.write_u64(kComposedResolution);
  for (const fs::Step& step : steps.subspan(best->start, best->length)) h.write_u64(fs::param_variant_hash(step));
  best->key = h.finish();
  return best;
}

std::optional<std::vector<fs::Step>> compose_lut(VulkanContext& context, std::span<const fs::Step> steps) {
  const auto run = find_composable_run(steps);
  if (!run) return std::nullopt;
  const std::span<const fs::Step> composed = steps.subspan(run->start, run->length);
  std::shared_ptr<const GpuLut3D> table;
  // The downcast relies on this function putting only GpuLut3D tables into the cache.
  if (auto hit = context.composed_tables().get(run->key)) {
    table = std::static_pointer_cast<const GpuLut3D>(*hit);
  } else {
    auto baked = bake_run(context, composed);
    if (!baked) return std::nullopt;
    table = std::move(*baked);
    context.composed_tables().put(run->key, table);
  }
  // Steps before the run are copied, the table step follows, and then everything from the run's
  // end onwards.
  std::vector<fs::Step> out(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(run->start));
  out.push_back(fs::Step{fs::TableStep{table, run->key, std::get<fs::TableStep>(composed.front().op).interpolation}});
  out.insert(out.end(), composed.end(), steps.end());
  return out;
}

}  // namespace talvane::gpu
