# What every target of the project is built with, through one interface
# target, tessalune_flags: C++20, the warnings, the sanitizers when asked
# for, and a distribution's hardening in Release builds.

# Off by default, so a new compiler's new warning never stops a user's or a
# packager's build; every CI build turns it on.
option(TESSALUNE_WERROR "Treat compiler warnings as errors" OFF)
option(TESSALUNE_SANITIZE "Build everything with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(TESSALUNE_HARDEN
  "Harden Release builds: fortified functions, a strong stack protector, immediate binding, a PIE" ON)

add_library(tessalune_flags INTERFACE)
target_compile_features(tessalune_flags INTERFACE cxx_std_20)

# The flags below are GCC's and clang's (MinGW's GCC among them); another
# compiler builds with its own defaults.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "^(GNU|Clang|AppleClang)$")
  if(TESSALUNE_WERROR OR TESSALUNE_SANITIZE)
    message(FATAL_ERROR "TESSALUNE_WERROR and TESSALUNE_SANITIZE need GCC or clang")
  endif()
  return()
endif()

target_compile_options(tessalune_flags INTERFACE -Wall -Wextra -Wpedantic
  $<$<BOOL:${TESSALUNE_WERROR}>:-Werror>)

# Every byte loop checked for out-of-bounds access, leaks and undefined
# behaviour, and the first report ends the program. The fuzz targets use
# these on their own copy of the layers.
add_library(tessalune_sanitizers INTERFACE)
target_compile_options(tessalune_sanitizers INTERFACE
  -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
target_link_options(tessalune_sanitizers INTERFACE -fsanitize=address,undefined)
if(TESSALUNE_SANITIZE)
  target_link_libraries(tessalune_flags INTERFACE tessalune_sanitizers)
endif()

# What a distribution adds to its packages' builds: checked string and
# memory calls where the size is known at compile time (redefined, so a
# compiler that predefines another level raises no warning), a canary in
# every function with a local array, the relocations read-only before
# main, and a PIE. Release only: fortification needs the optimiser. ELF
# systems only; the Windows build has none of these.
if(TESSALUNE_HARDEN AND UNIX AND NOT APPLE)
  set(release $<CONFIG:Release>)
  set(executable $<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>)
  # Shared and module libraries are compiled -fPIC already.
  set(in_executable $<NOT:$<IN_LIST:$<TARGET_PROPERTY:TYPE>,SHARED_LIBRARY;MODULE_LIBRARY>>)
  target_compile_options(tessalune_flags INTERFACE
    "$<${release}:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2;-fstack-protector-strong>"
    "$<$<AND:${release},${in_executable}>:-fPIE>")
  target_link_options(tessalune_flags INTERFACE
    "$<${release}:LINKER:-z,relro,-z,now>"
    "$<$<AND:${release},${executable}>:-pie>")
endif()
