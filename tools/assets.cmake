# Tools that turn the fallback page and the application icon into C++ sources for orv_context.
add_executable(embed_assets ${CMAKE_CURRENT_LIST_DIR}/embed_assets.cpp)
target_link_libraries(embed_assets PRIVATE PkgConfig::BROTLIENC)

add_executable(embed_icon ${CMAKE_CURRENT_LIST_DIR}/embed_icon.cpp)
target_link_libraries(embed_icon PRIVATE PkgConfig::LIBPNG)
