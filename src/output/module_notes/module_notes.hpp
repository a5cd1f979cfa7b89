#pragma once
// The short texts some sidebar modules show about the open picture or the whole look,
// recomputed by the window once per frame; each is empty when its condition does not
// hold.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "film_data/profile.hpp"
#include "film_simulation/core/stage_trait.hpp"
#include "film_simulation/render/render_params.hpp"

namespace talvane::main {

struct ModuleNotes {
  std::string capture_radius_text;   // the radius the development chose, "0.84 px"
  std::string file_name_text;        // the open picture's file name
  std::string interpret_reason;      // why the still-image interpretation does not apply
  std::string lut_block_reason;      // why the look cannot be baked into a table
  std::string lut_destination_text;  // where a bake goes, or why it has nowhere to go
  std::string lut_missing_text;      // the effects a table leaves out
  std::string lut_selective_text;    // that the bands travel in the table
  std::string resolution_text;       // the preview and decode resolutions, "1/2 · Full"
  std::string embedded_note;         // that the camera's picture asked for is not in the file
  std::string development_note;      // what the raw development left out of the Input choices
  std::string cache_text;            // the render caches' size
};

struct NoteInputs {
  const settings::RenderParams* params = nullptr;
  const film_simulation::SettingsList* settings = nullptr;
  settings::Destination lut_destination = settings::Destination::Resolve;
  std::optional<std::filesystem::path> picture;  // the open picture
  std::optional<float> capture_radius;           // estimated by the loaded picture's development
  const film_data::Profile* film = nullptr;      // the loaded film profile
  bool embedded_missing = false;                 // the loaded picture carries no camera picture
  std::string_view left_out;                     // what the loaded picture's development left out
  std::uint64_t cache_bytes = 0;                 // the render caches, as last learned
};

ModuleNotes module_notes(const NoteInputs& in);

}  // namespace talvane::main
