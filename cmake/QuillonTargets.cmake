# Shared compile settings and the one-library-per-folder helper.

add_library(quillon_options INTERFACE)
target_compile_options(quillon_options INTERFACE -Wall -Wextra -Wshadow -Wno-unused-parameter)
if(QUILLON_WERROR)
  target_compile_options(quillon_options INTERFACE -Werror)
endif()
if(QUILLON_SANITIZE)
  target_compile_options(quillon_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(quillon_options INTERFACE -fsanitize=address,undefined)
endif()
if(QUILLON_TSAN)
  target_compile_options(quillon_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(quillon_options INTERFACE -fsanitize=thread)
endif()

# quillon_library(<target> DEPS <targets...>)
# Compiles every .cpp below the current folder (sub-folders that belong to
# another target are excluded with EXCLUDE <dirs...>) and every .cpp below the
# project folders named by ALSO <dirs...>. A target with no sources yet
# becomes an interface target so that dependants link unchanged.
function(quillon_library name)
  cmake_parse_arguments(QL "" "" "DEPS;EXCLUDE;PRIVATE_DEPS;ALSO" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(ex IN LISTS QL_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${ex}/")
  endforeach()
  foreach(dir IN LISTS QL_ALSO)
    file(GLOB_RECURSE more CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND srcs ${more})
  endforeach()
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${QL_DEPS} PRIVATE quillon_options ${QL_PRIVATE_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${QL_DEPS})
  endif()
endfunction()

# quillon_discover_tests(<target> PREFIX <prefix> ENVIRONMENT <NAME=value...>
#                        [WORLD_SOURCES <test folder>])
# Registers the GoogleTest tests of <target> with ctest each time it is built
# (cmake/QuillonTestList.cmake): one entry per test, or where
# QUILLON_TEST_BATCH is more than 1 a test suite's tests together in entries of
# up to that many; the tests QUILLON_SLOW_TESTS matches always alone, with a
# high COST so that they start first. With WORLD_SOURCES only the suites of
# that folder that run against a simulated world.
function(quillon_discover_tests target)
  cmake_parse_arguments(QD "" "PREFIX;WORLD_SOURCES" "ENVIRONMENT" ${ARGN})
  get_property(counter TARGET ${target} PROPERTY QUILLON_TEST_LISTS)
  if(NOT counter)
    set(counter 0)
  endif()
  math(EXPR counter "${counter} + 1")
  set_property(TARGET ${target} PROPERTY QUILLON_TEST_LISTS ${counter})
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}[${counter}]")
  string(REPLACE ";" "|" environment "${QD_ENVIRONMENT}")
  # The script's digest on the command line: a changed script relists.
  set(script "${PROJECT_SOURCE_DIR}/cmake/QuillonTestList.cmake")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${script}")
  file(MD5 "${script}" script_digest)
  add_custom_command(TARGET ${target} POST_BUILD
    BYPRODUCTS "${base}_tests.cmake"
    COMMAND "${CMAKE_COMMAND}"
            -D "TEST_EXECUTABLE=$<TARGET_FILE:${target}>"
            -D "TEST_WORKING_DIR=${CMAKE_CURRENT_BINARY_DIR}"
            -D "TEST_PREFIX=${QD_PREFIX}"
            -D "TEST_ENVIRONMENT=${environment}"
            -D "TEST_BATCH=${QUILLON_TEST_BATCH}"
            -D "TEST_SLOW_REGEX=${QUILLON_SLOW_TESTS}"
            -D "WORLD_SOURCES=${QD_WORLD_SOURCES}"
            -D "TEST_ROOT=${CMAKE_CURRENT_SOURCE_DIR}"
            -D "DISCOVERY_TIMEOUT=60"
            -D "CTEST_FILE=${base}_tests.cmake"
            -D "SCRIPT_DIGEST=${script_digest}"
            -P "${script}"
    VERBATIM)
  file(WRITE "${base}_include.cmake"
    "if(EXISTS \"${base}_tests.cmake\")\n"
    "  include(\"${base}_tests.cmake\")\n"
    "else()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}_include.cmake")
endfunction()

# quillon_test_folder(<folder> DEPS <targets...>)
# One GoogleTest executable per test folder: tests/<folder>/*.cpp.
function(quillon_test_folder folder)
  cmake_parse_arguments(QT "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  string(REPLACE "/" "_" tname "test_${folder}")
  add_executable(${tname} ${srcs})
  target_link_libraries(${tname} PRIVATE ${QT_DEPS} quillon_testsupport GTest::gtest GTest::gmock quillon_options)
  target_compile_definitions(${tname} PRIVATE QUILLON_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data")
  quillon_test_optimisation(${tname})
  quillon_discover_tests(${tname} PREFIX "${folder}." ENVIRONMENT QUILLON_TIME_SCALE=0 QT_QPA_PLATFORM=offscreen)
endfunction()

# Under ThreadSanitizer the test files compile at -O1 instead of the build's
# -O2 (the libraries keep it): the tests' own code is not what is measured,
# and it builds a quarter faster. g++ 12's flow warnings give false alarms on
# the standard library at -O1 (vector resize, regex); the same files build
# with them at -O2 in the other builds. The AddressSanitizer build leaves its
# tests unoptimised: -O1 there took 70% longer to build.
function(quillon_test_optimisation target)
  if(QUILLON_TSAN)
    target_compile_options(${target} PRIVATE -O1)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized -Wno-stringop-overflow -Wno-array-bounds)
    endif()
  endif()
endfunction()
