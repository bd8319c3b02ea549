add_library(orv_test_support STATIC ${CMAKE_CURRENT_LIST_DIR}/../testing/subprocess.cpp)
target_include_directories(orv_test_support PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)

# The start-up probe on the headless window system, and on GTK where it is built: the loop's fatal paths
# are the platform's own.
add_executable(startup_probe ${CMAKE_CURRENT_LIST_DIR}/startup_probe.cpp)
target_link_libraries(startup_probe PRIVATE orv_app orv_host orv_platform_headless)
set(ORV_STARTUP_PROBE_GTK "")
if(TARGET orv_platform_gtk)
  add_executable(startup_probe_gtk ${CMAKE_CURRENT_LIST_DIR}/startup_probe.cpp)
  target_link_libraries(startup_probe_gtk PRIVATE orv_app orv_host orv_platform_gtk)
  set(ORV_STARTUP_PROBE_GTK $<TARGET_FILE:startup_probe_gtk>)
endif()

orv_add_test(startup_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/startup_test.cpp LIBS orv_test_support)
target_compile_definitions(startup_test PRIVATE ORV_STARTUP_PROBE="$<TARGET_FILE:startup_probe>"
                                               ORV_STARTUP_PROBE_GTK="${ORV_STARTUP_PROBE_GTK}"
                                               ORV_SHELL_BINARY="$<TARGET_FILE:orvendale-music>")
add_dependencies(startup_test startup_probe orvendale-music)
if(TARGET startup_probe_gtk)
  add_dependencies(startup_test startup_probe_gtk)
endif()

# The same loop failures on the GTK loop, on a virtual display.
if(TARGET startup_probe_gtk)
  orv_add_test(startup_desktop_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/startup_desktop_test.cpp
    LIBS orv_test_support LABEL desktop)
  target_compile_definitions(startup_desktop_test PRIVATE ORV_STARTUP_PROBE_GTK="$<TARGET_FILE:startup_probe_gtk>"
    ORV_WITH_XVFB="${CMAKE_CURRENT_LIST_DIR}/../../scripts/with-xvfb")
  add_dependencies(startup_desktop_test startup_probe_gtk)
endif()
