# The access table is compiled in resolved form from one source of truth, permissions.txt.
set(ORV_ACCESS_TABLE_DATA ${CMAKE_CURRENT_BINARY_DIR}/access_table_data.cpp)
add_custom_command(
  OUTPUT ${ORV_ACCESS_TABLE_DATA}
  COMMAND gen_access_table ${CMAKE_CURRENT_SOURCE_DIR}/context/permissions.txt ${ORV_ACCESS_TABLE_DATA}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/context/permissions.txt gen_access_table
  COMMENT "Generating the compiled access table from permissions.txt"
  VERBATIM)
target_sources(orv_context PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/context/access_table.cpp ${ORV_ACCESS_TABLE_DATA})
