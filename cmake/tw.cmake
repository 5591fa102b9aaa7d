# Helpers for our own targets: warnings, sanitizers, one library and one test binary per subsystem.

# -Wrestrict gives false positives on std::string in GCC 12 at -O3.
set(TW_WARNINGS -Wall -Wextra -Wpedantic -Werror)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND TW_WARNINGS -Wno-restrict)
endif()
set(TW_SANITIZE_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
set(TW_TSAN_FLAGS -fsanitize=thread -fno-omit-frame-pointer)

function(tw_apply_flags target)
  target_compile_options(${target} PRIVATE ${TW_WARNINGS})
  if(TW_SANITIZE)
    target_compile_options(${target} PRIVATE ${TW_SANITIZE_FLAGS})
    target_link_options(${target} PRIVATE ${TW_SANITIZE_FLAGS})
  endif()
  if(TW_TSAN)
    target_compile_options(${target} PRIVATE ${TW_TSAN_FLAGS})
    target_link_options(${target} PRIVATE ${TW_TSAN_FLAGS})
  endif()
  if(TW_FUZZ)  # coverage for libFuzzer in every library of ours
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link,address,undefined)
  endif()
endfunction()

# tw_library(<name> DEPS <targets...> [EXCLUDE <files...>]): library tw_<name> from
# <folder>/src/**.cpp (less the excluded files), alias tw::<name>.
function(tw_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp")
  foreach(excluded ${ARG_EXCLUDE})
    list(REMOVE_ITEM sources "${CMAKE_CURRENT_SOURCE_DIR}/${excluded}")
  endforeach()
  if(NOT sources)  # a library whose first sources are still being written
    set(sources "${CMAKE_CURRENT_BINARY_DIR}/tw_${name}_empty.cpp")
    file(WRITE "${sources}" "")
  endif()
  add_library(tw_${name} STATIC ${sources})
  add_library(tw::${name} ALIAS tw_${name})
  target_include_directories(tw_${name} PUBLIC include PRIVATE src)
  target_link_libraries(tw_${name} PUBLIC ${ARG_DEPS})
  tw_apply_flags(tw_${name})
endfunction()

# tw_tests(<name> DEPS <targets...>): test binary tw_<name>_tests from <folder>/tests/*.cpp.
function(tw_tests name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  if(NOT BUILD_TESTING)
    return()
  endif()
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp")
  if(NOT sources)
    return()
  endif()
  add_executable(tw_${name}_tests ${sources})
  target_include_directories(tw_${name}_tests PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/src")
  target_link_libraries(tw_${name}_tests PRIVATE tw_${name} tw_testing ${ARG_DEPS} GTest::gtest_main GTest::gmock)
  tw_apply_flags(tw_${name}_tests)
  gtest_discover_tests(tw_${name}_tests
    WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}"
    PROPERTIES ENVIRONMENT "NO_COLOR=1;TW_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
    DISCOVERY_TIMEOUT 60)
endfunction()
