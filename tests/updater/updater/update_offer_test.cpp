// The banner and the install card as data: when they show, what they hold in each
// phase, and what each answer does.
#include "updater/update_offer.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace talvane::updater {
namespace {

// A star marks the primary button, so "25%*" is a primary button labelled "25%" and a lone "*" is
// one with an empty label.
std::vector<std::string> labels(const UpdateCard& card) {
  std::vector<std::string> out;
  for (const CardButton& b : card.buttons) out.push_back(b.label + (b.primary ? "*" : ""));
  return out;
}

// The unit is chosen from the byte count before rounding. 1048575 is still below one megabyte, and
// 1048575 / 1024 = 1023.999 rounds to "1024.0 KB".
TEST(HumanSize, UsesBinaryUnitsWithOneDecimal) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0 bytes"},           {1023, "1023 bytes"},     {1024, "1.0 KB"},       {1536, "1.5 KB"},
      {1048575, "1024.0 KB"},  {1048576, "1.0 MB"},      {1073741823, "1024.0 MB"}, {1073741824, "1.0 GB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(human_size(bytes), text) << bytes;
}

class Offer : public ::testing::Test {
 public:
  std::shared_ptr<StatusHolder> status = std::make_shared<StatusHolder>(UpdateStatus{});
  // Empty until the offer calls its start function, so `progress` may be used only after an
  // accepted offer.
  std::shared_ptr<ProgressHolder> started;
  int starts = 0;
  // Stands in for starting the install thread: it keeps the holder that thread would write to and
  // counts the calls. `status` must be declared above, as it is passed in here.
  UpdateOffer offer{status, "0.7.5", [this](std::shared_ptr<ProgressHolder> h) {
                      started = std::move(h);
                      ++starts;
                    }};

  void release_found() { status->set(UpdateStatus::available({"0.8.0", "1 December 2026", "Faster scans.", 1536})); }
  // Writes what the install thread would write, then polls so that the offer takes it up. In the
  // stored value the text comes before the two byte counts.
  void progress(InstallPhase phase, std::uint64_t downloaded, std::uint64_t total, std::string text = {}) {
    started->progress.set({phase, std::move(text), downloaded, total});
    offer.poll();
  }
};

TEST_F(Offer, TheBannerOffersAFoundReleaseOnce) {
  offer.poll();
  EXPECT_FALSE(offer.banner()) << "nothing while the check runs";
  release_found();
  // Setting the status alone shows nothing; the offer picks it up when polled.
  offer.poll();
  const std::optional<UpdateCard> banner = offer.banner();
  ASSERT_TRUE(banner);
  EXPECT_EQ(banner->title, "Talvane 0.8.0 is available");
  EXPECT_EQ(banner->message, "Faster scans.");
  ASSERT_EQ(banner->rows.size(), 3u);
  EXPECT_EQ(banner->rows[0].value, "1 December 2026");
  EXPECT_EQ(banner->rows[1].value, "0.7.5");
  EXPECT_EQ(banner->rows[2].value, "1.5 KB");
  EXPECT_EQ(labels(*banner), (std::vector<std::string>{"Later", "Update now*"}));

  offer.act(OfferAction::Later);
  // The same release is reported again, to show that a new poll does not undo the refusal.
  release_found();
  offer.poll();
  EXPECT_FALSE(offer.banner()) << "a declined offer stays declined for the run";
  // With the offer declined there is nothing left to accept, so no install starts.
  offer.act(OfferAction::UpdateNow);
  EXPECT_EQ(starts, 0);
}

TEST_F(Offer, TheInstallCardFollowsThePhases) {
  release_found();
  offer.poll();
  offer.act(OfferAction::UpdateNow);
  ASSERT_EQ(starts, 1);
  EXPECT_FALSE(offer.banner());
  EXPECT_TRUE(offer.poll()) << "another frame is wanted while installing";
  EXPECT_FALSE(offer.banner()) << "an accepted offer does not come back";

  struct Case {
    InstallPhase phase;
    std::uint64_t downloaded, total;
    UpdateCard::Kind kind;
    float fraction;
    std::size_t rows;
    std::string message;
    std::vector<std::string> buttons;
  };
  using K = UpdateCard::Kind;
  // A total of 0 means no fraction can be worked out: the bar stays at 0, the label is empty and
  // the row of sizes is absent. With 512 of 2048 bytes the fraction is 0.25 and the label "25%".
  // Cancel disappears once installing begins.
  const Case cases[] = {
      {InstallPhase::Downloading, 0, 0, K::Progress, 0.0f, 0, "Downloading the update", {"Cancel", "*"}},
      {InstallPhase::Downloading, 512, 2048, K::Progress, 0.25f, 1, "Downloading the update", {"Cancel", "25%*"}},
      {InstallPhase::Extracting, 2048, 2048, K::Progress, 1.0f, 1, "Extracting", {"Cancel", "100%*"}},
      {InstallPhase::Installing, 2048, 2048, K::Progress, 1.0f, 1, "Installing", {"100%*"}},
      {InstallPhase::InstallingPackage, 2048, 2048, K::Plain, 0.0f, 0,
       "Installing the package -- this asks for your password", {"100%*"}},
  };
  for (const Case& c : cases) {
    progress(c.phase, c.downloaded, c.total);
    const std::optional<UpdateCard> card = offer.install_card();
    ASSERT_TRUE(card);
    EXPECT_EQ(card->title, "Updating");
    EXPECT_EQ(card->message, c.message);
    EXPECT_EQ(card->kind, c.kind) << c.message;
    EXPECT_FLOAT_EQ(card->fraction, c.fraction) << c.message;
    EXPECT_EQ(card->rows.size(), c.rows) << c.message;
    EXPECT_EQ(labels(*card), c.buttons) << c.message;
  }
  // Each amount picks its own unit, so bytes and kilobytes can stand in one row.
  progress(InstallPhase::Downloading, 512, 2048);
  EXPECT_EQ(offer.install_card()->rows[0].value, "512 bytes / 2.0 KB");

  progress(InstallPhase::Installed, 2048, 2048);
  // The result is final, so no further frame is asked for.
  EXPECT_FALSE(offer.poll());
  EXPECT_EQ(offer.install_card()->message, "The update is installed");
  EXPECT_EQ(labels(*offer.install_card()), std::vector<std::string>{"Restart now*"});
  offer.act(OfferAction::Close);
  EXPECT_TRUE(offer.install_card()) << "the installed card stays until the program restarts";
}

TEST_F(Offer, CancelReachesTheInstallThreadAndItsFailureCanBeClosed) {
  release_found();
  offer.poll();
  offer.act(OfferAction::UpdateNow);
  // 100 / 2048 is 4.88 percent, which the label shows as "5%".
  progress(InstallPhase::Downloading, 100, 2048);
  offer.act(OfferAction::Cancel);
  // Cancelling only raises a flag that the install thread has to notice. The phase is still
  // Downloading, so the card stays up, now without its Cancel button.
  EXPECT_TRUE(started->cancel.load());
  EXPECT_EQ(labels(*offer.install_card()), std::vector<std::string>{"5%*"}) << "Cancel is offered once";

  // Plays the part of the thread giving up; the text it stores becomes the message on the card.
  progress(InstallPhase::Failed, 100, 2048, "Update cancelled");
  EXPECT_FALSE(offer.poll());
  EXPECT_EQ(offer.install_card()->message, "Update cancelled");
  EXPECT_EQ(labels(*offer.install_card()), std::vector<std::string>{"Close"});
  // Unlike the installed card, a failed one goes away when closed.
  offer.act(OfferAction::Close);
  EXPECT_FALSE(offer.install_card());
}

}  // namespace
}  // namespace talvane::updater
