# The layers of src/, bottom-up. Each folder src/<layer>/ is the static library
# talvane_<layer> of every .cpp below it and an include root, given to the layer and to
# the targets that link it. A layer links only the layers it uses, so an include of a
# higher layer's header does not resolve and fails to compile.
#
#   talvane_layer(<layer> [USES <layer>...])
#
# With TALVANE_HEADER_CHECK each header of the layer is compiled on its own against the
# layer's target (talvane_<layer>_header_check).
function(talvane_layer layer)
  cmake_parse_arguments(_l "" "" "USES" ${ARGN})
  set(root ${CMAKE_SOURCE_DIR}/src/${layer})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${root}/*.cpp)
  add_library(talvane_${layer} STATIC ${sources})
  target_include_directories(talvane_${layer} PUBLIC ${root})
  foreach(used ${_l_USES})
    target_link_libraries(talvane_${layer} PUBLIC talvane_${used})
  endforeach()
  if(TALVANE_HEADER_CHECK)
    file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${root}/*.hpp)
    talvane_header_check(talvane_${layer}_header_check talvane_${layer} ${root} ${headers})
  endif()
endfunction()
