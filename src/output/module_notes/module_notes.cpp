/*
 * Builds the sidebar's short texts in one pass from the inputs it is given. Each text is decided
 * on its own and stays empty unless a branch fills it, so the order of the blocks does not matter.
 * The LUT texts rest on the same helpers that name the bake's folder and list the effects a table
 * leaves out.
 */
#include "module_notes/module_notes.hpp"

#include <fmt/format.h>

#include "export/export.hpp"
#include "json/utf8.hpp"
#include "film_simulation/stages/enlarger_stage.hpp"
#include "lut_export/lut_export.hpp"
#include "lut_bake/lut_checks.hpp"

namespace talvane::main {

namespace st = film_simulation::stages;

namespace {

std::string_view resolution_label(settings::ResolutionMode mode) {
  constexpr std::string_view labels[] = {"Full", "1/2", "1/4", "1/8", "1/16"};
  // The enum's numeric value is the index into the labels, so the two orders must match; a value
  // past the end reads as "Full".
  const auto level = static_cast<std::size_t>(mode);
  return level < std::size(labels) ? labels[level] : labels[0];
}

}  // namespace

ModuleNotes module_notes(const NoteInputs& in) {
  ModuleNotes notes;
  // params and settings default to null in NoteInputs and are dereferenced unchecked, so the
  // caller must set both. The film pointer may be null.
  const settings::RenderParams& params = *in.params;
  const film_simulation::SettingsList& settings = *in.settings;

  if (in.capture_radius && params.capture_sharpen.auto_radius)
    notes.capture_radius_text = fmt::format("{:.2f} px", *in.capture_radius);

  if (in.picture && in.picture->has_filename()) {
    // File names can hold arbitrary bytes on Linux, so the name goes through valid_utf8 before it
    // is shown.
    notes.file_name_text = json::valid_utf8(in.picture->filename().native());
  }

  if (!in.picture)
    notes.interpret_reason = "Open a PNG, JPEG or TIFF to say how it should be read.";
  else if (!export_::is_plain_picture(*in.picture))
    notes.interpret_reason = "A RAW states its own colour space. This reads PNG, JPEG and TIFF.";

  // Blocks only a negative film that skips the print route. The wording equals kScannedNegative in
  // lut_bake.hpp, so change both together.
  const auto* enlarger = film_simulation::find_settings<st::EnlargerSettings>(settings);
  if (in.film && enlarger && enlarger->route != st::NegativeOutput::Print &&
      in.film->info.type == film_data::ProfileType::Negative)
    notes.lut_block_reason =
        "A scanned negative cannot be a LUT — the inversion is discontinuous. Switch Paper on for the print, or load "
        "a slide stock.";

  const settings::Destination destination = in.lut_destination;
  // lut_beside_image does not say whether it fell back to the picture's folder, so default_lut_dir
  // is asked again before the text names Resolve.
  if (const auto folder = lut_export::lut_beside_image(destination, in.picture); !folder)
    notes.lut_destination_text = folder.error();
  else if (destination == settings::Destination::Resolve && lut_export::default_lut_dir())
    notes.lut_destination_text = "→ Resolve / Talvane. Update Lists in Colour Management to see it.";
  else
    notes.lut_destination_text = "→ " + folder->string();

  const std::string missing = effect_names(effects_not_in_lut(params, settings));
  if (!missing.empty()) notes.lut_missing_text = fmt::format("Not in the LUT: {}.", missing);

  if (lut_carries_selective(settings))
    notes.lut_selective_text =
        "Selective is in the LUT: bands drawn on this frame travel to every other, and their edges soften in the "
        "table.";

  notes.resolution_text = fmt::format("{} · {}", resolution_label(params.performance.preview_resolution),
                                      resolution_label(params.input.resolution_mode));

  if (params.input.display_mode == settings::DisplayMode::Graded && in.embedded_missing)
    notes.embedded_note = "No embedded JPEG in this file — showing the render instead.";

  notes.development_note = in.left_out;

  // Shown in units of 1048576 bytes: 1572864 bytes read "1.5 MB", and a few thousand bytes read
  // "0.0 MB", not "empty".
  notes.cache_text = in.cache_bytes > 0
                         ? fmt::format("Cache: {:.1f} MB", static_cast<double>(in.cache_bytes) / 1048576.0)
                         : "Cache: empty";
  return notes;
}

}  // namespace talvane::main
