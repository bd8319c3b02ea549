# Warnings everywhere; hardening of the shipped program in the spirit of a relocatable, non-executable-data
# executable: PIE, non-executable stack, full RELRO, stack protector and _FORTIFY_SOURCE in optimised builds.
add_compile_options(-Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
# GCC 12 (Debian 12's compiler) warns, when it inlines the standard library at -O2, of overlapping copies in
# std::string concatenation (-Wrestrict, GCC bug 105651) and of an uninitialised std::string inside copied
# aggregates whose members all have initialisers (-Wmaybe-uninitialized, GCC bugs 105562 and 107138):
# diagnostics about the library's own inlined code, fixed in GCC 13, which no change to ours can silence.
# Off for GCC 12's optimised builds only; other compilers and versions keep them.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13 AND
   NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  add_compile_options(-Wno-restrict -Wno-maybe-uninitialized)
endif()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
include(CheckPIESupported)
check_pie_supported()
add_compile_options(-fstack-protector-strong -fcf-protection)
add_link_options(-Wl,-z,relro -Wl,-z,now -Wl,-z,noexecstack)
if(NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  add_compile_definitions(_FORTIFY_SOURCE=2)
endif()
if(ORV_SANITIZE AND ORV_TSAN)
  message(FATAL_ERROR "ORV_SANITIZE (address, undefined) and ORV_TSAN (thread) cannot be combined in one build")
endif()
if(ORV_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
# The thread sanitizer: data races and lock-order inversions between the worker pool, the event hub, the
# channel queue and the main thread. -O1 keeps the instrumented tests fast enough to run several times.
if(ORV_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -O1)
  add_link_options(-fsanitize=thread)
endif()
# Source locations in fatal reports are written relative to the repository.
add_compile_options(-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=)
# A compiler cache that shares objects between checkouts (ccache with a base folder) hands the compiler
# relative source paths, seen from a folder one level below the build folder; map that form too.
file(RELATIVE_PATH orv_source_from_build "${CMAKE_BINARY_DIR}/src" "${PROJECT_SOURCE_DIR}")
string(REGEX REPLACE "/+$" "" orv_source_from_build "${orv_source_from_build}")
if(orv_source_from_build)
  add_compile_options(-fmacro-prefix-map=${orv_source_from_build}/=)
endif()
