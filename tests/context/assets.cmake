# The embedded asset table, the asset key rule and the application icons.
orv_add_test(assets_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/assets_test.cpp
  LIBS orv_context PkgConfig::BROTLIENC PkgConfig::LIBPNG)
target_compile_definitions(assets_test PRIVATE
  ORV_FALLBACK_PAGE="${PROJECT_SOURCE_DIR}/fallback/index.html"
  ORV_ICON_ICO="${PROJECT_SOURCE_DIR}/icons/icon.ico"
  ORV_ICON_PNG="${PROJECT_SOURCE_DIR}/icons/icon.png")
