#include "app/window_launch.hpp"

#include <png.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "app/create_app.hpp"
#include "app/demo_app.hpp"
#include "embedded/app_icon.hpp"
#include "settings/settings.hpp"
#include "sidebar/theme/desktop_colour_scheme.hpp"
#include "sidebar/theme/theme_choice.hpp"
#include "util/large_block.hpp"

namespace talvane::app {

namespace kit = ui::kit;

std::optional<kit::IconImage> decode_app_icon() {
  const auto bytes = embedded::APP_ICON.bytes();
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) return std::nullopt;
  png.format = PNG_FORMAT_RGBA;
  kit::IconImage icon{png.width, png.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(png))};
  if (!png_image_finish_read(&png, nullptr, icon.rgba.data(), 0, nullptr)) {
    png_image_free(&png);
    return std::nullopt;
  }
  return icon;
}

namespace {

// The toolkit's system theme: none where the desktop states no preference.
std::optional<kit::ThemePreference> system_theme_of(std::optional<sidebar::theme::ColourScheme> desktop) {
  if (desktop == sidebar::theme::ColourScheme::prefer_dark) return kit::ThemePreference::Dark;
  if (desktop == sidebar::theme::ColourScheme::prefer_light) return kit::ThemePreference::Light;
  return std::nullopt;
}

}  // namespace

kit::NativeOptions native_options(const main::WindowLaunch& launch) {
  kit::NativeOptions options;
  options.title = launch.is_demo() ? kDemoTitle : kMainTitle;
  if (launch.screenshot_size) {
    options.inner_size = kit::Vec2{(*launch.screenshot_size)[0], (*launch.screenshot_size)[1]};
  } else if (const auto size = settings::Settings::load().window_size) {
    options.inner_size = kit::Vec2{(*size)[0], (*size)[1]};
  }
  if (const auto folder = settings::config_dir()) options.toolkit_settings = *folder / "imgui.ini";
  return options;
}

int run_window(main::WindowLaunch launch, std::ostream& err) {
#if defined(__GLIBC__)
  // The window's renders allocate and free frames of megabytes all the time, from many
  // threads. Each such block is mapped on its own and given back to the system when it
  // is freed; left to its own threshold, the allocator soon takes them from its heaps,
  // where what an edit frees stays resident.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
  // The frames and planes a render frees are taken again by the next render, the next
  // tile or the next picture: up to a quarter of a GiB of them is kept rather than
  // faulted in afresh, never above the most the window has held at once.
  reuse_large_blocks(true, std::size_t{256} << 20);
  auto icon = decode_app_icon();
  if (!icon) {
    err << "Failed to load app icon\n";
    return 1;
  }
  kit::NativeOptions options = native_options(launch);
  options.icon = std::move(icon);
  // Without --theme the palette follows the desktop's preference.
  std::shared_ptr<sidebar::theme::DesktopColourScheme> desktop;
  if (!sidebar::theme::theme_choice()) desktop = sidebar::theme::DesktopColourScheme::watch();
  if (desktop) options.system_theme = [desktop] { return system_theme_of(desktop->current()); };

  kit::AppCreator creator;
  std::shared_ptr<int> status;  // the main window's exit status
  if (auto* demo = std::get_if<main::DemoLaunchOptions>(&launch.options)) {
    creator = [demo = std::move(*demo), &status](kit::CreationContext& creation) mutable -> std::unique_ptr<kit::App> {
      auto app = create_demo_app(std::move(demo), creation);
      status = app->exit_status;
      return app;
    };
  } else {
    creator = [main = std::move(std::get<main::LaunchOptions>(launch.options)),
               &status](kit::CreationContext& creation) mutable -> std::unique_ptr<kit::App> {
      auto app = create_app(std::move(main), creation);
      status = app->exit_status();
      return app;
    };
  }
  if (desktop)
    creator = [desktop, creator = std::move(creator)](kit::CreationContext& creation) {
      desktop->on_change([waker = creation.ctx.waker()] { waker.wake(); });
      return creator(creation);
    };
  if (auto ran = kit::run_native(options, creator); !ran) {
    err << ran.error() << "\n";
    return 1;
  }
  return status ? *status : 0;
}

}  // namespace talvane::app
