#pragma once
// Small stages for run-driver tests: each multiplies its input by one gain, on the host
// or on the device, and can be told to be an identity, to offer a scale step, to answer
// pick requests, to meter its input, to fork, to hand on a deferred result, or to set a
// cancel flag while it works. Each counts its calls.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "film_simulation/emulated_gpu.hpp"
#include "film_simulation/pipeline/pipeline.hpp"
#include "film_simulation/core/stage_base.hpp"

namespace talvane::film_simulation::testing {

struct ToySettings {
  static constexpr std::string_view stage_name = "Toy";
  float gain = 2.0f;
  bool identity = false;

  bool is_identity() const { return identity; }

  template <class V>
  void visit(V& v) {
    using record::field;
    v(field(gain, "gain"));
    v(field(identity, "identity"));
  }
};

enum class ToyStep { None, Scale, Curve };  // Curve: a Direct curve read of gain x value

struct ToyOptions {
  ToyStep step = ToyStep::None;
  float gain = 2.0f;
  bool identity = false;
  bool inspects = false;
  bool meters = false;
  bool forks = false;
  bool deferred = false;  // the device result waits for a log10 curve step: 10 x log10(v)
  std::shared_ptr<CancelFlag> cancel_while_processing;
};

class ToyStage final : public StageBase<ToySettings> {
 public:
  ToyStage(std::string name, ToyOptions options, std::size_t capacity = 4)
      : StageBase(std::make_shared<StageCache>(capacity)), name_(std::move(name)), options_(std::move(options)) {
    settings_.gain = options_.gain;
    settings_.identity = options_.identity;
  }

  int host_runs = 0;
  int device_runs = 0;
  int released_fields = 0;
  std::vector<StageImage::Kind> inspected;

  std::string_view name() const override { return name_; }
  bool inspects() const override { return options_.inspects; }
  bool meters_input() const override { return options_.meters; }

  std::optional<Step> pointwise(const RunContext&, GpuContext*) override {
    const float g = settings_.gain;
    switch (options_.step) {
      case ToyStep::None: return std::nullopt;
      case ToyStep::Scale: return Step{ScaleStep{{g, g, g}}};
      case ToyStep::Curve: {
        auto curves = std::make_shared<EmulatedCurves>();
        curves->curve = [g](std::size_t, float x) { return g * x; };
        return Step{CurveStep{curves, 1, CurveInput::Direct, nullptr}};
      }
    }
    return std::nullopt;
  }
  std::optional<std::string> inspect(const RunContext&, const ImagePtr& input) override {
    inspected.push_back(input->kind());
    return std::nullopt;
  }
  std::optional<Fork> fork(const RunContext&, GpuContext*) override {
    if (!options_.forks) return std::nullopt;
    return Fork{};
  }
  Result<ImagePtr> process(const RunContext& run, ImagePtr input, std::uint64_t upstream,
                           std::optional<ReleasedField> released) override {
    if (released && released->full) ++released_fields;
    if (options_.cancel_while_processing) options_.cancel_while_processing->store(true);
    return StageBase::process(run, std::move(input), upstream, std::move(released));
  }

 protected:
  Result<std::optional<ImagePtr>> process_on_device(const RunContext& run, const ImagePtr& input,
                                                    GpuContext& gpu) override {
    ++device_runs;
    auto image = to_device(input, gpu, run.precision);
    if (!image) return fail(image.error());
    if (options_.deferred) {
      auto curves = std::make_shared<EmulatedCurves>();
      curves->curve = [](std::size_t, float x) { return 10.0f * x; };
      return std::optional(StageImage::deferred(*image, Step{CurveStep{curves, 7, CurveInput::Log10, nullptr}}));
    }
    const float g = settings_.gain;
    auto scaled = gpu.scale_channels(**image, {g, g, g});
    if (!scaled) return fail(scaled.error());
    return std::optional(StageImage::device(std::move(*scaled)));
  }
  Result<HostFrame> process_on_host(const RunContext&, const HostFrame& input) override {
    ++host_runs;
    HostFrame out = input.clone();
    for (float& v : out.values()) v *= settings_.gain;
    return out;
  }

 private:
  std::string name_;
  ToyOptions options_;
};

// A pipeline of toy stages, with typed access to them.
struct ToyPipeline {
  Pipeline pipeline;
  std::vector<ToyStage*> stages;

  ToyStage& operator[](std::size_t i) { return *stages[i]; }
};

inline std::unique_ptr<ToyPipeline> make_toy_pipeline(std::vector<std::pair<std::string, ToyOptions>> specs) {
  std::vector<std::unique_ptr<Stage>> built;
  std::vector<ToyStage*> raw;
  for (auto& [name, options] : specs) {
    auto s = std::make_unique<ToyStage>(name, options);
    raw.push_back(s.get());
    built.push_back(std::move(s));
  }
  return std::unique_ptr<ToyPipeline>(new ToyPipeline{Pipeline(std::move(built)), raw});
}

inline ImagePtr uniform_image(std::size_t width, std::size_t height, float value) {
  HostFrame f = HostFrame::zeros(width, height);
  for (float& v : f.values()) v = value;
  return StageImage::host(std::move(f));
}

}  // namespace talvane::film_simulation::testing
