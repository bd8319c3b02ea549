add_library(orv_test_support STATIC ${CMAKE_CURRENT_LIST_DIR}/../testing/subprocess.cpp)
target_include_directories(orv_test_support PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)

add_executable(startup_probe ${CMAKE_CURRENT_LIST_DIR}/startup_probe.cpp)
target_link_libraries(startup_probe PRIVATE orv_app)

orv_add_test(startup_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/startup_test.cpp LIBS orv_test_support)
target_compile_definitions(startup_test PRIVATE ORV_STARTUP_PROBE="$<TARGET_FILE:startup_probe>"
                                               ORV_SHELL_BINARY="$<TARGET_FILE:orvendale-music>")
add_dependencies(startup_test startup_probe orvendale-music)


