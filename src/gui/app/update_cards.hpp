#pragma once
// The window's side of the updater: the banner that offers a newer release and the card
// that follows its installation, drawn with the application's card over the whole window,
// and the restart that the finished installation offers.
#include <functional>
#include <ostream>

#include "util/result.hpp"
#include "sidebar/dialog/dialog.hpp"
#include "ui/kit/context.hpp"
#include "updater/update_offer.hpp"

namespace talvane::app {

// The card as the application's card dialog shows it; borrows the card's texts.
sidebar::dialog::DialogSpec update_dialog(const updater::UpdateCard& card);

// The card `offer` holds this frame (the banner first), centred over the window; a pressed
// button is carried out at once. "Restart now" calls `restart`, which returns only when it
// failed: the error goes to `err` and the card stays.
void update_cards(ui::kit::Context& ctx, updater::UpdateOffer& offer, const std::function<Status()>& restart,
                  std::ostream& err);

// Starts the running program's own file again, without arguments and with this process's
// environment, then ends this process with status 0. Returns only with the error of
// finding the file or of starting it.
Status restart_program();

}  // namespace talvane::app
