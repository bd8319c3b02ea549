# The install rules and the Debian package (packaging/packaging.cmake).
# The installed files pass Debian's validators and agree with each other; fast, so a unit test.
add_test(NAME packaging_installed_files_validate_and_agree
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/install_test.sh ${CMAKE_BINARY_DIR} ${PROJECT_VERSION} ${CMAKE_SOURCE_DIR})
set_tests_properties(packaging_installed_files_validate_and_agree PROPERTIES LABELS unit TIMEOUT 120)
# The Debian package built, checked, installed, started from its desktop entry and purged: slow, and it needs
# a display, so with the desktop tests.
add_test(NAME desktop_debian_package_installs_starts_and_purges
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/package_test.sh ${CMAKE_BINARY_DIR})
set_tests_properties(desktop_debian_package_installs_starts_and_purges PROPERTIES
  LABELS desktop TIMEOUT 900 SKIP_RETURN_CODE 77)
