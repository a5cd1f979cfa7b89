# The data sets compiled into talvane_core. Add a set by naming its folder:
#   talvane_embed_set(talvane_core PROFILE_FILES ${CMAKE_SOURCE_DIR}/data/profiles)
talvane_embed_set(talvane_core FILTER_FILES ${CMAKE_SOURCE_DIR}/data/filters)
talvane_embed_blob(talvane_core IRRADIANCE_XY_TC ${CMAKE_SOURCE_DIR}/data/spectral/irradiance_xy_tc.npy)
talvane_embed_set(talvane_core PROFILE_FILES ${CMAKE_SOURCE_DIR}/data/profiles)
talvane_embed_blob(talvane_core NEUTRAL_FILTER_TABLE ${CMAKE_SOURCE_DIR}/data/enlarger_neutral_ymc_filters.json)
