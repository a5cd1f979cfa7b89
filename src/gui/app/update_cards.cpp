/*
 * Shows the updater's banner or install card and carries out the button pressed on it.
 * `update_dialog` translates the card for the dialog, and the pressed index is then looked up in
 * the same card's buttons, so both lists must keep one order. A restart goes through the caller's
 * function, any other action back to the offer.
 */
#include "app/update_cards.hpp"

#include <spawn.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "updater/config.hpp"

extern char** environ;

namespace talvane::app {

sidebar::dialog::DialogSpec update_dialog(const updater::UpdateCard& card) {
  sidebar::dialog::DialogSpec spec;
  if (card.kind == updater::UpdateCard::Kind::Progress) spec.progress = card.fraction;
  spec.title = card.title;
  spec.body = card.message;
  for (const updater::CardRow& row : card.rows) spec.facts.push_back({row.label, row.value});
  for (const updater::CardButton& button : card.buttons) spec.buttons.push_back({button.label, button.primary});
  return spec;
}

void update_cards(ui::kit::Context& ctx, updater::UpdateOffer& offer, const std::function<Status()>& restart,
                  std::ostream& err) {
  std::optional<updater::UpdateCard> card = offer.banner();
  if (!card) card = offer.install_card();
  if (!card) return;
  const auto pressed = sidebar::dialog::card(ctx, ctx.screen_rect(), update_dialog(*card));
  if (!pressed || *pressed >= card->buttons.size()) return;
  const updater::OfferAction action = card->buttons[*pressed].action;
  if (action == updater::OfferAction::Restart) {
    if (const Status restarted = restart(); !restarted) err << fmt::format("Failed to restart: {}\n", restarted.error());
    return;
  }
  offer.act(action);
}

Status restart_program() {
  const Result<std::filesystem::path> found = updater::current_executable();
  if (!found) return fail(found.error());
  // An installation that replaced the running file leaves the link naming the old one.
  std::string program = found->string();
  // Linux appends this to the link's target once the running file has been unlinked or replaced.
  constexpr std::string_view kGone = " (deleted)";
  if (program.ends_with(kGone)) program.resize(program.size() - kGone.size());
  // The argument list must end in a null pointer; the program's name is its one entry.
  std::vector<char*> argv{program.data(), nullptr};
  pid_t pid = 0;
  // `posix_spawn` returns the error number itself, so `errno` is not consulted.
  if (const int e = ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ); e != 0)
    return fail(fmt::format("{}: {}", program, std::strerror(e)));
  // Runs exit handlers and static destructors, but not the destructors of locals in the calling
  // functions.
  std::exit(0);
}

}  // namespace talvane::app
