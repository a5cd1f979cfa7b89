/*
 * Checks whether a render of given dimensions fits a memory budget, with the exact refusal text,
 * and what budget the process works out for itself. The second part runs in forked children, so
 * that a lowered address-space limit does not touch the test process.
 */
#include "util/memory_budget.hpp"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

namespace talvane {
namespace {

TEST(RenderSize, CountsTheDecodedPictureAndTheRendersFrames) {
  struct Case {
    std::uint64_t width, height, budget;
    const char* error;  // empty when the render fits
  };
  constexpr std::uint64_t gib = std::uint64_t{1} << 30;
  // 1000 * 1000 pixels at 36 bytes are 36000000, exactly the budget, and still fit; one more row
  // adds 36000 bytes and is refused.
  const Case cases[] = {
      // 470 KB of PNG decodes to 5.41 GiB, within a 5.75 GiB budget, but renders to 16.2 GiB.
      {22000, 22000, 23 * gib / 4, "a 22000x22000 picture takes 16.2 GiB to render, more than the 5.75 GiB a picture may take here"},
      {16000, 16000, 23 * gib / 4, "a 16000x16000 picture takes 8.58 GiB to render, more than the 5.75 GiB a picture may take here"},
      {6000, 4000, 23 * gib / 4, ""},
      {1000, 1000, 36000000, ""},
      {1000, 1001, 36000000, "a 1000x1001 picture takes 34.4 MiB to render, more than the 34.3 MiB a picture may take here"},
      {0, 5, 0, ""},
  };
  for (const Case& c : cases) {
    const Status fits = check_render_size(c.width, c.height, c.budget);
    EXPECT_EQ(fits.has_value(), std::string(c.error).empty()) << c.width << "x" << c.height;
    if (!fits) EXPECT_EQ(fits.error(), c.error);
  }
  EXPECT_EQ(kRenderBytesPerPixel, 36u);
}

// The budget a child computes under an address-space limit of `limit` bytes.
std::uint64_t budget_under(std::uint64_t limit) {
  // The result travels through a pipe because an exit status carries only 8 bits.
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return 0;
  const pid_t child = ::fork();
  if (child == 0) {
    rlimit r{};
    ::getrlimit(RLIMIT_AS, &r);
    // Only the soft limit changes. If the hard limit is lower than this, setrlimit fails and the
    // budget is reported as 0.
    r.rlim_cur = limit;
    const std::uint64_t budget = ::setrlimit(RLIMIT_AS, &r) == 0 ? picture_budget_bytes() : 0;
    const bool written = ::write(pipe_fds[1], &budget, sizeof budget) == sizeof budget;
    ::_exit(written ? 0 : 1);
  }
  ::close(pipe_fds[1]);
  std::uint64_t budget = 0;
  // The parent's write end is closed by now, so a child that ends without writing gives end of
  // file here, and thus 0, not an endless wait.
  if (::read(pipe_fds[0], &budget, sizeof budget) != sizeof budget) budget = 0;
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return budget;
}

TEST(PictureBudget, AnAddressSpaceLimitLowersIt) {
  const std::uint64_t unlimited = picture_budget_bytes();
  EXPECT_LE(unlimited, kMaxFramePixels * kRenderBytesPerPixel);
  constexpr std::uint64_t gib = std::uint64_t{1} << 30;
  // The min covers a machine whose budget is below 1 GiB even without the limit.
  EXPECT_EQ(budget_under(4 * gib), std::min(unlimited, gib)) << "a quarter of the address space";
  EXPECT_EQ(budget_under(std::uint64_t{1} << 46), unlimited) << "a limit beyond the memory changes nothing";
}

}  // namespace
}  // namespace talvane
