#pragma once
// What a panel asks the window to do beyond editing its own settings: pushed while the
// panels draw, carried out by the frame in push order after the side panels and before
// the viewport. A kind byte past the last action ends the frame's list.
#include <cstdint>
#include <optional>

namespace talvane::app {

enum class ActionKind : std::uint8_t {
  OpenPicture,
  PreviousInFolder,
  NextInFolder,
  PreviousFilmStock,
  NextFilmStock,
  PreviousPaperStock,
  NextPaperStock,
  Export,
  BakeLut,
  ResetAll,
  ToggleEyedropper,
  AddBand,  // argument: the band kind
  ToggleMask,
  PickBand,  // argument: the band kind; index: the band
  EditCrop,
  CancelCrop,
  ResetCrop,
  ResetCropAndLeave,
  SaveNeutralFilters,
  LoadCalibrationChart,
  LoadCalibrationRampChart,
  OpenProfileSources,  // the profile sources note, data/SOURCES.md
  OpenLicence,         // the program's licence file, LICENSE
  RevealModule,  // argument: the module id
};
inline constexpr std::uint8_t kActionKinds = 24;

// The stage a band belongs to, and none.
enum class BandKind : std::uint8_t { Selective, Colorize, None };

struct AppAction {
  ActionKind kind = ActionKind::OpenPicture;
  std::uint8_t argument = 0;
  std::uint64_t index = 0;
};

// The action a sidebar command of `code` asks for: codes 0 to 22 are the actions of the
// same number (11 adds a band to the stage its payload names: 0 Selective, 1 Colorize),
// 24 and 25 a pick on the Selective or Colorize band `payload`. None for every other code.
std::optional<AppAction> command_action(std::uint8_t code, std::uint64_t payload = 0);

}  // namespace talvane::app
