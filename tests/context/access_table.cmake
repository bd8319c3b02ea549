orv_add_test(access_table_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/access_table_test.cpp LIBS orv_context)
# The generator's refusal of faulty sources is tested by running the tool itself.
target_compile_definitions(access_table_test PRIVATE ORV_GEN_ACCESS_TABLE="$<TARGET_FILE:gen_access_table>")
add_dependencies(access_table_test gen_access_table)
