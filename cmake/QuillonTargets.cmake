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
  gtest_discover_tests(${tname} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QUILLON_TIME_SCALE=0;QT_QPA_PLATFORM=offscreen"
    TEST_PREFIX "${folder}.")
endfunction()
