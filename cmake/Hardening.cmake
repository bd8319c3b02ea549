# Warnings everywhere; hardening of the shipped program in the spirit of a relocatable, non-executable-data
# executable: PIE, non-executable stack, full RELRO, stack protector and _FORTIFY_SOURCE in optimised builds.
add_compile_options(-Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
include(CheckPIESupported)
check_pie_supported()
add_compile_options(-fstack-protector-strong -fcf-protection)
add_link_options(-Wl,-z,relro -Wl,-z,now -Wl,-z,noexecstack)
if(NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  add_compile_definitions(_FORTIFY_SOURCE=2)
endif()
if(ORV_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
# Source locations in fatal reports are written relative to the repository.
add_compile_options(-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=)
