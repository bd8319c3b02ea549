# Turns src/context/permissions.txt into the C++ source of the compiled access table.
add_executable(gen_access_table ${CMAKE_CURRENT_SOURCE_DIR}/gen_access_table.cpp)
target_link_libraries(gen_access_table PRIVATE orv_support)
