orv_add_test(url_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/url_test.cpp LIBS orv_support)
orv_add_test(unicode_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/unicode_test.cpp LIBS orv_support)

# The parser against whatwg-url, a reference implementation of the URL Standard, over a corpus of hosts and
# URLs and a sweep of every assigned code point. scripts/install-deps installs Node and scripts/test the reference; when
# either is missing the test is still registered and fails, so a machine without them cannot pass silently.
add_executable(url_reference_probe ${CMAKE_CURRENT_LIST_DIR}/url_reference/url_probe.cpp)
target_link_libraries(url_reference_probe PRIVATE orv_support PkgConfig::ICU)
find_program(ORV_NODE NAMES node nodejs)
# Four parts that can run side by side; the first also takes the hand-made corpus.
foreach(part RANGE 3)
  set(name url_reference_differential_${part})
  if(ORV_NODE)
    add_test(NAME ${name} COMMAND ${ORV_NODE} ${CMAKE_CURRENT_LIST_DIR}/url_reference/compare.js
      $<TARGET_FILE:url_reference_probe> ${part} 4)
  else()
    add_test(NAME ${name}
      COMMAND ${CMAKE_COMMAND} -E echo "url reference test: Node is not installed (run scripts/install-deps)")
    set_tests_properties(${name} PROPERTIES WILL_FAIL TRUE)
  endif()
  set_tests_properties(${name} PROPERTIES LABELS unit TIMEOUT 600)
endforeach()
