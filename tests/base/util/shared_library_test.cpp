/*
 * Opens zlib at run time and binds its functions to typed pointers, comparing their results with
 * the zlib this test links. A Binder remembers the first name it could not find, so several binds
 * can run in a row and the status be asked once. load joins opening, binding and that check, and
 * gives either a filled struct or the error text.
 */
#include "util/shared_library.hpp"

#include <zlib.h>

#include <gtest/gtest.h>

namespace talvane {
namespace {

TEST(SharedLibrary, BindsFunctionsByNameAndNamesWhatIsMissing) {
  auto zlib = SharedLibrary::open("libz.so.1");
  ASSERT_TRUE(zlib) << zlib.error();
  // Taking the type from zlib.h keeps the pointer's signature in step with the real declaration.
  decltype(&::zlibVersion) version = nullptr;
  decltype(&::crc32) checksum = nullptr;
  SharedLibrary::Binder bind(*zlib);
  bind(version, "zlibVersion");
  bind(checksum, "crc32");
  ASSERT_TRUE(bind.status()) << bind.status().error();
  // The library this test links, reached through the pointers.
  EXPECT_STREQ(version(), ::zlibVersion());
  const unsigned char bytes[] = "film";
  // The length 4 leaves out the literal's terminating zero.
  EXPECT_EQ(checksum(0, bytes, 4), ::crc32(0, bytes, 4));

  decltype(&::zlibVersion) absent = nullptr;
  bind(absent, "talvane_no_such_function");
  bind(version, "talvane_nor_this_one");
  EXPECT_EQ(absent, nullptr);
  ASSERT_FALSE(bind.status());
  // Two names were missing by now; the error still names the first.
  EXPECT_EQ(bind.status().error(), "libz.so.1 has no function talvane_no_such_function");
}

TEST(SharedLibrary, LoadGivesTheBoundFunctionsOrSaysWhatIsMissing) {
  struct Zlib {
    decltype(&::zlibVersion) version;
    decltype(&::crc32) checksum;
  };
  auto zlib = SharedLibrary::load<Zlib>("libz.so.1", [](Zlib& z, SharedLibrary::Binder& bind) {
    bind(z.version, "zlibVersion");
    bind(z.checksum, "crc32");
  });
  ASSERT_TRUE(zlib) << zlib.error();
  EXPECT_STREQ(zlib->version(), ::zlibVersion());
  auto lacking = SharedLibrary::load<Zlib>("libz.so.1", [](Zlib& z, SharedLibrary::Binder& bind) {
    bind(z.version, "zlibVersion");
    bind(z.checksum, "crc64_talvane");
  });
  ASSERT_FALSE(lacking);
  EXPECT_EQ(lacking.error(), "libz.so.1 has no function crc64_talvane");
  // The callback binds nothing, so the error can only come from opening the library.
  auto absent = SharedLibrary::load<Zlib>("libtalvane-not-installed.so.9", [](Zlib&, SharedLibrary::Binder&) {});
  ASSERT_FALSE(absent);
  EXPECT_TRUE(absent.error().starts_with("libtalvane-not-installed.so.9 could not be loaded")) << absent.error();
}

TEST(SharedLibrary, ALibraryThatIsNotThereIsAnErrorNamingIt) {
  auto missing = SharedLibrary::open("libtalvane-not-installed.so.9");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("libtalvane-not-installed.so.9 could not be loaded: ")) << missing.error();
}

}  // namespace
}  // namespace talvane
