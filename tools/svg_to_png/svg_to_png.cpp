// Build tool: renders an SVG drawing into a square PNG with an alpha channel.
//
//   talvane_svg_to_png IN.svg SIZE OUT.png
//
// The drawing's view box fills the SIZE x SIZE picture.
#include <cairo.h>
#include <librsvg/rsvg.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "talvane_svg_to_png: %s\n", message.c_str());
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) die("usage: talvane_svg_to_png IN.svg SIZE OUT.png");
  const int size = std::atoi(argv[2]);
  if (size <= 0 || size > 4096) die("SIZE must be a number of pixels from 1 to 4096");

  GError* error = nullptr;
  RsvgHandle* handle = rsvg_handle_new_from_file(argv[1], &error);
  if (!handle) die(std::string("cannot read ") + argv[1] + ": " + (error ? error->message : "unknown error"));

  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(surface);
  const RsvgRectangle viewport{0.0, 0.0, static_cast<double>(size), static_cast<double>(size)};
  if (!rsvg_handle_render_document(handle, cr, &viewport, &error))
    die(std::string("cannot render ") + argv[1] + ": " + (error ? error->message : "unknown error"));
  cairo_destroy(cr);
  if (cairo_surface_write_to_png(surface, argv[3]) != CAIRO_STATUS_SUCCESS) die(std::string("cannot write ") + argv[3]);
  cairo_surface_destroy(surface);
  g_object_unref(handle);
  return 0;
}
