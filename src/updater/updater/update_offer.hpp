#pragma once
// What the window shows of the updater, as plain data: the banner that offers a newer
// release and the card that follows its installation. The window draws the cards, hands
// back the action of a pressed button and polls once per frame; the holders are locked
// only to copy a value.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "updater/install.hpp"
#include "updater/update_check.hpp"

namespace talvane::updater {

// "{} bytes" below 1 KiB, then "{:.1} KB", "{:.1} MB" and "{:.1} GB" in binary units.
std::string human_size(std::uint64_t bytes);

enum class OfferAction : std::uint8_t {
  Later,       // the banner is not shown again in this run
  UpdateNow,   // starts the installation
  Cancel,      // asks the install thread to stop
  ShowsShare,  // the percentage beside Cancel; does nothing
  Restart,     // the window restarts the program
  Close,       // the finished card goes away
};

struct CardRow {
  std::string label;
  std::string value;
};

struct CardButton {
  std::string label;
  bool primary = false;
  OfferAction action = OfferAction::Close;
};

struct UpdateCard {
  enum class Kind : std::uint8_t { Plain, Progress };
  Kind kind = Kind::Plain;
  float fraction = 0.0f;  // of the bar, for Progress
  std::string title;
  std::string message;
  std::vector<CardRow> rows;
  std::vector<CardButton> buttons;
};

class UpdateOffer {
 public:
  using StartInstall = std::function<void(std::shared_ptr<ProgressHolder>)>;

  // `start` runs the installation for a fresh holder (by default on its own thread).
  UpdateOffer(std::shared_ptr<StatusHolder> status, std::string running_version, StartInstall start);

  // Once per frame: opens the banner when the check found a release that was not yet
  // answered, and copies the progress of a running installation. Gives whether an
  // installation runs (the window then asks for another frame).
  bool poll();

  std::optional<UpdateCard> banner() const;
  std::optional<UpdateCard> install_card() const;

  // A button of either card was pressed.
  void act(OfferAction action);

 private:
  std::shared_ptr<StatusHolder> status_;
  std::string running_version_;
  StartInstall start_;
  std::optional<UpdateInfo> offered_;  // the banner is shown
  bool answered_ = false;              // "Later" or "Update now" was chosen
  bool installing_ = false;
  std::shared_ptr<ProgressHolder> holder_;
  std::optional<UpdateProgress> progress_;  // the frame's copy
};

}  // namespace talvane::updater
