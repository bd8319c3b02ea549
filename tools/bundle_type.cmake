# The tool that packaging runs on the built shell to record the package kind in it.
add_executable(set_bundle_type ${CMAKE_CURRENT_LIST_DIR}/set_bundle_type.cpp)
