# The data sets compiled into the layers that read them. Add a set by naming its folder:
#   talvane_embed_set(talvane_film PROFILE_FILES ${CMAKE_SOURCE_DIR}/data/profiles)
talvane_embed_set(talvane_colour FILTER_FILES ${CMAKE_SOURCE_DIR}/data/filters)
talvane_embed_blob(talvane_colour IRRADIANCE_XY_TC ${CMAKE_SOURCE_DIR}/data/spectral/irradiance_xy_tc.npy)
talvane_embed_set(talvane_film PROFILE_FILES ${CMAKE_SOURCE_DIR}/data/profiles)
talvane_embed_blob(talvane_film NEUTRAL_FILTER_TABLE ${CMAKE_SOURCE_DIR}/data/enlarger_neutral_ymc_filters.json)
