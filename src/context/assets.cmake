# The embedded asset table and the default window icon, generated at build time from the fallback page
# folder and icons/icon.ico.
#
# Every file of the fallback folder becomes an asset whose key is its path relative to the folder under a
# leading "/" (for index.html, "/index.html"). The list is read at configure time; CONFIGURE_DEPENDS
# makes the build notice a file that is added or removed.
set(ORV_ASSET_SOURCE_DIR ${PROJECT_SOURCE_DIR}/fallback)
file(GLOB_RECURSE orv_asset_files LIST_DIRECTORIES false CONFIGURE_DEPENDS
  RELATIVE ${ORV_ASSET_SOURCE_DIR} ${ORV_ASSET_SOURCE_DIR}/*)
list(SORT orv_asset_files)
set(orv_asset_arguments)
set(orv_asset_inputs)
foreach(relative IN LISTS orv_asset_files)
  list(APPEND orv_asset_arguments /${relative} ${ORV_ASSET_SOURCE_DIR}/${relative})
  list(APPEND orv_asset_inputs ${ORV_ASSET_SOURCE_DIR}/${relative})
endforeach()

set(orv_generated_dir ${CMAKE_CURRENT_BINARY_DIR}/context)
file(MAKE_DIRECTORY ${orv_generated_dir})

add_custom_command(
  OUTPUT ${orv_generated_dir}/compiled_asset_table.cpp
  COMMAND embed_assets ${orv_generated_dir}/compiled_asset_table.cpp ${orv_asset_arguments}
  DEPENDS embed_assets ${orv_asset_inputs}
  COMMENT "Compressing the fallback page into the asset table"
  VERBATIM)

add_custom_command(
  OUTPUT ${orv_generated_dir}/compiled_window_icon.cpp
  COMMAND embed_icon ${orv_generated_dir}/compiled_window_icon.cpp ${PROJECT_SOURCE_DIR}/icons/icon.ico
  DEPENDS embed_icon ${PROJECT_SOURCE_DIR}/icons/icon.ico
  COMMENT "Decoding the default window icon"
  VERBATIM)

target_sources(orv_context PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/asset_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/asset_key.cpp
  ${orv_generated_dir}/compiled_asset_table.cpp
  ${orv_generated_dir}/compiled_window_icon.cpp)
target_link_libraries(orv_context PRIVATE PkgConfig::BROTLIDEC)
