# talvane_gui: the window and everything that draws (the UI kit over Dear ImGui, the
# application, screenshots and the sidebar's drawing parts), with the fonts and icons
# it embeds. ImGui, GLFW, OpenGL and librsvg stay private to it: its headers are ours.

pkg_check_modules(IMGUI REQUIRED IMPORTED_TARGET imgui)
pkg_check_modules(GLFW REQUIRED IMPORTED_TARGET glfw3)
pkg_check_modules(RSVG REQUIRED IMPORTED_TARGET librsvg-2.0)
find_package(OpenGL REQUIRED)

# talvane_gui gives its users no ImGui include path: a header that pulls ImGui in fails
# its header check.
talvane_layer(gui USES library updater)
# librsvg is opened when the first icon is drawn (util/shared_library.hpp): only its headers here.
target_include_directories(talvane_gui SYSTEM PRIVATE ${RSVG_INCLUDE_DIRS})
target_link_libraries(talvane_gui PRIVATE PkgConfig::IMGUI PkgConfig::GLFW OpenGL::GL PNG::PNG ${CMAKE_DL_LIBS})

set(_assets ${CMAKE_SOURCE_DIR}/node_modules)
if(NOT EXISTS ${_assets}/@phosphor-icons/core/assets/duotone OR NOT EXISTS ${_assets}/@fontsource/inter/files
   OR NOT EXISTS "${_assets}/inter-ui/Inter (web)")
  message(FATAL_ERROR "The icon and font packages are missing from node_modules: run scripts/setup")
endif()

# Fonts: the latin, latin-ext, greek, cyrillic, cyrillic-ext and vietnamese subsets of
# Inter Tight (regular, medium, semibold) and Inter (regular), and the whole of Inter at the same weights for the
# signs those subsets lack (the per-mille sign, arrows); WOFF turned into TrueType.
add_executable(talvane_woff2ttf tools/woff2ttf/woff2ttf.cpp)
target_link_libraries(talvane_woff2ttf PRIVATE ZLIB::ZLIB)
set(_font_dir ${TALVANE_GENERATED_DIR}/fonts)
set(_fonts)
foreach(face inter-tight/inter-tight-400 inter-tight/inter-tight-500 inter-tight/inter-tight-600 inter/inter-400)
  string(REGEX REPLACE "^(.*)/(.*)-([0-9]+)$" "\\1;\\2;\\3" parts ${face})
  list(GET parts 0 package)
  list(GET parts 1 stem)
  list(GET parts 2 weight)
  foreach(subset latin latin-ext greek cyrillic cyrillic-ext vietnamese)
    set(woff ${_assets}/@fontsource/${package}/files/${stem}-${subset}-${weight}-normal.woff)
    set(ttf ${_font_dir}/${stem}-${subset}-${weight}-normal.ttf)
    add_custom_command(OUTPUT ${ttf}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${_font_dir}
      COMMAND talvane_woff2ttf ${woff} ${ttf}
      DEPENDS talvane_woff2ttf ${woff}
      COMMENT "Converting ${stem}-${subset}-${weight} to TrueType"
      VERBATIM)
    list(APPEND _fonts ${ttf})
  endforeach()
endforeach()
foreach(pair 400:Regular 500:Medium 600:SemiBold)
  string(REPLACE ":" ";" parts ${pair})
  list(GET parts 0 weight)
  list(GET parts 1 style)
  set(woff "${_assets}/inter-ui/Inter (web)/Inter-${style}.woff")
  set(ttf ${_font_dir}/inter-whole-${weight}-normal.ttf)
  add_custom_command(OUTPUT ${ttf}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_font_dir}
    COMMAND talvane_woff2ttf ${woff} ${ttf}
    DEPENDS talvane_woff2ttf ${woff}
    COMMENT "Converting Inter-${style} to TrueType"
    VERBATIM)
  list(APPEND _fonts ${ttf})
endforeach()
talvane_embed_generated_set(talvane_gui FONT_FILES ${_font_dir} ${_fonts})

# The About page's two notes: the profile sources and the program's licence.
talvane_embed_blob(talvane_gui PROFILE_SOURCES ${CMAKE_SOURCE_DIR}/data/SOURCES.md)
talvane_embed_blob(talvane_gui PROGRAM_LICENCE ${CMAKE_SOURCE_DIR}/LICENSE)

# Icons: the duotone (and three fill) Phosphor drawings, whose second tone is an area at
# opacity 0.2, plus two of our own, white, in one set named by file. Made when CMake runs;
# edits of a source re-run it.
set(TALVANE_ICONS
  aperture arrow-counter-clockwise arrow-elbow-left-up arrow-line-down arrow-square-out arrow-u-up-left
  arrow-u-up-right arrows-in arrows-out bookmarks broom bug camera caret-down caret-left caret-right
  caret-up chart-line check-square check circle-dashed circle-half clipboard copy cpu crop cube cylinder
  diamond dots-nine dots-six-vertical dots-three export eye-slash eye eyedropper film-reel film-strip
  folder-open folder-plus folder folders funnel-fill funnel gear graphics-card heart-fill heart image
  images info intersect-three lightbulb lightning magnifying-glass moon paint-bucket palette
  pencil-simple plus printer push-pin-simple push-pin rainbow rectangle-tall rectangle-wide scan scroll
  sidebar-simple sliders-horizontal sort-ascending sort-descending sparkle square squares-four star-fill
  star sun swatches text-aa thermometer timer trash wave-triangle wrench x)
set(_icon_dir ${TALVANE_GENERATED_DIR}/icons)
file(REMOVE_RECURSE ${_icon_dir})
foreach(name ${TALVANE_ICONS})
  if(EXISTS ${CMAKE_SOURCE_DIR}/data/icons/${name}.svg)
    set(svg ${CMAKE_SOURCE_DIR}/data/icons/${name}.svg)
  elseif(name MATCHES "-fill$")
    set(svg ${_assets}/@phosphor-icons/core/assets/fill/${name}.svg)
  else()
    set(svg ${_assets}/@phosphor-icons/core/assets/duotone/${name}-duotone.svg)
  endif()
  if(NOT EXISTS ${svg})
    message(FATAL_ERROR "icon ${name}: ${svg} is missing")
  endif()
  file(READ ${svg} drawing)
  string(REPLACE "fill=\"currentColor\"" "fill=\"#ffffff\"" drawing "${drawing}")
  file(WRITE ${_icon_dir}/${name}.svg "${drawing}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${svg})
endforeach()
talvane_embed_set(talvane_gui ICON_FILES ${_icon_dir})

# The window's icon: our own drawing, rendered to a 256 x 256 PNG.
add_executable(talvane_svg_to_png tools/svg_to_png/svg_to_png.cpp)
target_link_libraries(talvane_svg_to_png PRIVATE PkgConfig::RSVG)
set(_app_icon ${TALVANE_GENERATED_DIR}/app_icon/talvane.png)
add_custom_command(OUTPUT ${_app_icon}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TALVANE_GENERATED_DIR}/app_icon
  COMMAND talvane_svg_to_png ${CMAKE_SOURCE_DIR}/data/app_icon/talvane.svg 256 ${_app_icon}
  DEPENDS talvane_svg_to_png ${CMAKE_SOURCE_DIR}/data/app_icon/talvane.svg
  COMMENT "Rendering the window icon"
  VERBATIM)
talvane_embed_blob(talvane_gui APP_ICON ${_app_icon})

