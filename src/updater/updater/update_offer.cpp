/*
 * Turns the state of the update check and of a running installation into cards to draw, and button
 * presses back into state changes. poll() copies the shared status and progress into members;
 * banner() and install_card() build their cards from those copies, so they show what the last poll
 * saw, apart from the cancel flag, which is read live. act() answers the offer, starts the
 * installation or raises its cancel flag. The flags and copies in this object have no lock of
 * their own; what crosses to the installer goes through the progress holder.
 */
#include "updater/update_offer.hpp"

#include <utility>

#include <fmt/format.h>

namespace talvane::updater {

namespace {

// Relies on the order of the enumerators: Installed and whatever follows it count as ended, so a
// new running phase has to be placed before it.
bool is_final(InstallPhase phase) { return phase >= InstallPhase::Installed; }
bool can_stop(InstallPhase phase) { return phase == InstallPhase::Downloading || phase == InstallPhase::Extracting; }

std::string phase_message(const UpdateProgress& p) {
  switch (p.phase) {
    case InstallPhase::Downloading: return "Downloading the update";
    case InstallPhase::Extracting: return "Extracting";
    case InstallPhase::Installing: return "Installing";
    case InstallPhase::InstallingPackage: return "Installing the package -- this asks for your password";
    case InstallPhase::Installed: return "The update is installed";
    case InstallPhase::NeedsManualInstall:
    case InstallPhase::Failed: return p.text;
  }
  return p.text;
}

}  // namespace

std::string human_size(std::uint64_t bytes) {
  constexpr double KIB = 1024.0;
  const auto b = static_cast<double>(bytes);
  // The unit is chosen on the integer and the division is done in floating point: 1536 bytes is
  // past the first limit and gives 1536 / 1024 = "1.5 KB".
  if (bytes < 1024) return fmt::format("{} bytes", bytes);
  if (bytes < 1024u * 1024u) return fmt::format("{:.1f} KB", b / KIB);
  if (bytes < 1024u * 1024u * 1024u) return fmt::format("{:.1f} MB", b / (KIB * KIB));
  return fmt::format("{:.1f} GB", b / (KIB * KIB * KIB));
}

UpdateOffer::UpdateOffer(std::shared_ptr<StatusHolder> status, std::string running_version, StartInstall start)
    : status_(std::move(status)), running_version_(std::move(running_version)), start_(std::move(start)) {}

bool UpdateOffer::poll() {
  // Once a release is offered or answered the status is not read again, so a dismissed banner
  // cannot come back.
  if (!answered_ && !offered_) {
    UpdateStatus status = status_->get();
    if (status.state == UpdateStatus::State::Available) offered_ = std::move(status.info);
  }
  if (installing_) {
    progress_ = holder_->progress.get();
    // progress_ keeps the final phase after the flag drops, which is how the result card outlives
    // the installation.
    if (is_final(progress_->phase)) installing_ = false;
  }
  return installing_;
}

std::optional<UpdateCard> UpdateOffer::banner() const {
  if (!offered_) return std::nullopt;
  UpdateCard card;
  card.title = fmt::format("Talvane {} is available", offered_->version);
  card.message = offered_->release_notes;
  card.rows = {{"Released", offered_->release_date},
               {"You are running", running_version_},
               {"Download", human_size(offered_->size)}};
  card.buttons = {{"Later", false, OfferAction::Later}, {"Update now", true, OfferAction::UpdateNow}};
  return card;
}

std::optional<UpdateCard> UpdateOffer::install_card() const {
  if (!progress_ || !(installing_ || is_final(progress_->phase))) return std::nullopt;
  const UpdateProgress& p = *progress_;
  UpdateCard card;
  card.title = "Updating";
  card.message = phase_message(p);
  if (p.phase <= InstallPhase::Installing) {
    card.kind = UpdateCard::Kind::Progress;
    // While the total is unknown (zero) the division is skipped and the bar stays at 0.
    if (p.total > 0) {
      card.fraction = static_cast<float>(p.downloaded) / static_cast<float>(p.total);
      card.rows = {{"Downloaded", fmt::format("{} / {}", human_size(p.downloaded), human_size(p.total))}};
    }
  }
  if (!is_final(p.phase)) {
    // The button goes away as soon as cancelling was asked for, before the installer has reacted.
    if (can_stop(p.phase) && !holder_->cancel.load()) card.buttons.push_back({"Cancel", false, OfferAction::Cancel});
    const std::string share =
        p.total > 0 ? fmt::format("{:.0f}%", 100.0f * static_cast<float>(p.downloaded) / static_cast<float>(p.total))
                    : std::string();
    card.buttons.push_back({share, true, OfferAction::ShowsShare});
  } else if (p.phase == InstallPhase::Installed) {
    card.buttons = {{"Restart now", true, OfferAction::Restart}};
  } else {
    card.buttons = {{"Close", false, OfferAction::Close}};
  }
  return card;
}

void UpdateOffer::act(OfferAction action) {
  switch (action) {
    case OfferAction::Later:
      offered_.reset();
      answered_ = true;
      break;
    case OfferAction::UpdateNow:
      if (!offered_) break;
      offered_.reset();
      answered_ = true;
      installing_ = true;
      // A default progress gives install_card() something to show before the next poll.
      progress_ = UpdateProgress{};
      // The holder is stored before start_ receives it, so poll() and the installer work on the
      // same object.
      holder_ = std::make_shared<ProgressHolder>();
      start_(holder_);
      break;
    case OfferAction::Cancel:
      if (holder_ && installing_) holder_->cancel.store(true);
      break;
    case OfferAction::Close:
      // Installed is left out, so the card with the restart button cannot be closed this way.
      if (progress_ && is_final(progress_->phase) && progress_->phase != InstallPhase::Installed) {
        progress_.reset();
        installing_ = false;
      }
      break;
    case OfferAction::ShowsShare:
    case OfferAction::Restart: break;
  }
}

}  // namespace talvane::updater
