# The documentation's diagram, rendered from its Graphviz source at build time (target `docs`, part of the
# default build when Graphviz is installed). The rendered SVG is also committed beside its source, so the
# docs show it on any machine; a test renders the source again and compares their texts.
find_program(ORV_DOT dot)
set(ORV_ARCHITECTURE_DOT ${CMAKE_CURRENT_LIST_DIR}/architecture.dot)
set(ORV_ARCHITECTURE_SVG ${CMAKE_BINARY_DIR}/docs/architecture.svg)
if(ORV_DOT)
  add_custom_command(
    OUTPUT ${ORV_ARCHITECTURE_SVG}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/docs
    COMMAND ${ORV_DOT} -Tsvg ${ORV_ARCHITECTURE_DOT} -o ${ORV_ARCHITECTURE_SVG}
    DEPENDS ${ORV_ARCHITECTURE_DOT}
    COMMENT "Rendering the architecture diagram"
    VERBATIM)
  add_custom_target(docs ALL DEPENDS ${ORV_ARCHITECTURE_SVG})
  if(ORV_BUILD_TESTS)
    # The committed picture is the one its source makes (its texts; the layout follows the fonts at hand).
    add_test(NAME docs_architecture_diagram_matches_its_source
      COMMAND ${CMAKE_CURRENT_LIST_DIR}/check_diagram.sh ${ORV_ARCHITECTURE_SVG} ${CMAKE_CURRENT_LIST_DIR}/architecture.svg)
    set_tests_properties(docs_architecture_diagram_matches_its_source PROPERTIES LABELS unit)
  endif()
endif()
