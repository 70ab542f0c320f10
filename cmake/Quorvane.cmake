# Build conventions shared by every folder.

set(QUORVANE_SANITIZE "" CACHE STRING "Sanitizer build: empty, 'address' (address + undefined behaviour) or 'thread'")
option(QUORVANE_WERROR "Treat warnings as errors" OFF)

add_compile_options(-Wall -Wextra)
if(QUORVANE_WERROR)
  add_compile_options(-Werror)
endif()

if(QUORVANE_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(QUORVANE_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT QUORVANE_SANITIZE STREQUAL "")
  message(FATAL_ERROR "QUORVANE_SANITIZE must be empty, 'address' or 'thread'")
endif()

# Where tests find the real-world samples and the built binaries.
get_filename_component(QUORVANE_SHARED_MEDIA "${CMAKE_SOURCE_DIR}/../shared/media" ABSOLUTE)

# quorvane_test(NAME SOURCES files... LIBS targets... LABELS labels... [TIMEOUT seconds])
# One GoogleTest executable; each case becomes a ctest test carrying the labels,
# so `ctest -L tags` runs one subsystem and `ctest -L threaded` the streaming tests.
function(quorvane_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    QUORVANE_SHARED_MEDIA="${QUORVANE_SHARED_MEDIA}"
    QUORVANE_BIN_DIR="${QUORVANE_BIN_DIR}"
    QUORVANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    QUORVANE_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}")
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${T_TIMEOUT})
  # The labels are set by a script of our own that runs after discovery: this CMake's
  # GoogleTest module splits a list value in PROPERTIES, so a second label ("threaded")
  # would be lost.
  set(label_script "${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake")
  file(WRITE "${label_script}" "
file(STRINGS [==[${CMAKE_CURRENT_BINARY_DIR}/${name}[1]_tests.cmake]==] added REGEX \"^add_test\")
foreach(line IN LISTS added)
  if(line MATCHES \"^add_test\\\\(\\\\[=\\\\[([^]]+)\\\\]=\\\\]\")
    set_tests_properties(\"\${CMAKE_MATCH_1}\" PROPERTIES LABELS \"${T_LABELS}\")
  endif()
endforeach()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${label_script}")
endfunction()

# A filter module (.ax): hidden visibility, and a version script that exports only the
# four COM entry points and the self-registration marker.
function(quorvane_filter_module name)
  set_target_properties(${name} PROPERTIES
    PREFIX "" SUFFIX ".ax"
    CXX_VISIBILITY_PRESET hidden C_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_link_options(${name} PRIVATE
    "-Wl,--version-script=${CMAKE_SOURCE_DIR}/modules/module.map" "-Wl,--no-undefined")
endfunction()
