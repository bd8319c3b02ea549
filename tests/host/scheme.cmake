# The local schemes, the asset scheme server and the MIME helpers they use.
orv_add_test(local_scheme_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/local_scheme_test.cpp LIBS orv_host)
orv_add_test(asset_server_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/asset_server_test.cpp
  LIBS orv_host PkgConfig::BROTLIENC)
orv_add_test(mime_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/../support/mime_test.cpp LIBS orv_support)
