# Run after a test program is built (cmake -P): lists its GoogleTest tests and
# writes the ctest entries for them to CTEST_FILE.
#
#   TEST_EXECUTABLE   the program
#   TEST_WORKING_DIR  where its tests run
#   TEST_PREFIX       put before every entry's name
#   TEST_ENVIRONMENT  NAME=value pairs separated by '|'
#   TEST_BATCH        1: one entry (one process) per test, named
#                     <prefix><Suite>.<Test> as gtest_discover_tests names it.
#                     More: a test suite's tests run together, up to this many
#                     per entry, named <prefix><Suite> (<prefix><Suite>.partN
#                     when the suite needs more than one); gtest's own output
#                     names every test that failed.
#   TEST_SLOW_REGEX   tests (Suite.Test as gtest names them) that take long:
#                     always one entry each, with a high COST so a parallel
#                     run starts them first.
#   WORLD_SOURCES     a test folder: keep only the suites of its source files
#                     that run against a simulated world (ScopedSimWorld,
#                     directly or through a header of TEST_ROOT, or the backend
#                     setting itself); the others never reach a backend.
#   TEST_ROOT         the tests/ source folder (its headers)
#   DISCOVERY_TIMEOUT seconds the listing may take
cmake_minimum_required(VERSION 3.25)

# The suites of WORLD_SOURCES whose tests reach a simulated world.
function(quillon_world_suites out)
  # Headers that bring a world, directly or through each other.
  file(GLOB_RECURSE headers "${TEST_ROOT}/*.h")
  set(world_headers SimWorld.h)
  set(changed TRUE)
  while(changed)
    set(changed FALSE)
    string(REPLACE "." "\\." names "${world_headers}")
    string(REPLACE ";" "|" names "${names}")
    foreach(header IN LISTS headers)
      get_filename_component(name "${header}" NAME)
      if(name IN_LIST world_headers)
        continue()
      endif()
      file(READ "${header}" text)
      if(text MATCHES "#include [\"<]([^\">]*/)?(${names})[\">]")
        list(APPEND world_headers "${name}")
        set(changed TRUE)
      endif()
    endforeach()
  endwhile()
  string(REPLACE "." "\\." names "${world_headers}")
  string(REPLACE ";" "|" names "${names}")
  file(GLOB_RECURSE sources "${WORLD_SOURCES}/*.cpp")
  set(suites)
  foreach(source IN LISTS sources)
    file(READ "${source}" text)
    if(text MATCHES "#include [\"<]([^\">]*/)?(${names})[\">]" OR
       text MATCHES "ScopedSimWorld|QUILLON_TEST_BACKEND|SparseBridgeProfile")
      string(REGEX MATCHALL "TEST(_F|_P)?\\([ \t\r\n]*[A-Za-z_][A-Za-z0-9_]*" found "${text}")
      foreach(match IN LISTS found)
        string(REGEX REPLACE "^TEST(_F|_P)?\\([ \t\r\n]*" "" suite "${match}")
        list(APPEND suites "${suite}")
      endforeach()
    endif()
  endforeach()
  list(REMOVE_DUPLICATES suites)
  set(${out} "${suites}" PARENT_SCOPE)
endfunction()

function(quillon_quote out value)
  set(${out} "[==[${value}]==]" PARENT_SCOPE)
endfunction()

if(NOT EXISTS "${TEST_EXECUTABLE}")
  message(FATAL_ERROR "No test program at '${TEST_EXECUTABLE}'")
endif()
string(REPLACE "|" ";" environment "${TEST_ENVIRONMENT}")
foreach(pair IN LISTS environment)
  string(REGEX MATCH "^[^=]*" name "${pair}")
  string(LENGTH "${name}=" skip)
  string(SUBSTRING "${pair}" ${skip} -1 value)
  set(ENV{${name}} "${value}")
endforeach()
execute_process(
  COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
  WORKING_DIRECTORY "${TEST_WORKING_DIR}"
  TIMEOUT ${DISCOVERY_TIMEOUT}
  OUTPUT_VARIABLE output
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Listing the tests of '${TEST_EXECUTABLE}' failed (${result}):\n${output}")
endif()

set(world_suites)
if(WORLD_SOURCES)
  quillon_world_suites(world_suites)
endif()

# Brackets and semicolons would split CMake lists: stand-ins while parsing.
string(REPLACE "[" "<osb>" output "${output}")
string(REPLACE "]" "<csb>" output "${output}")
string(REPLACE ";" "<semi>" output "${output}")
string(REPLACE "\n" ";" lines "${output}")

set(quoted_environment)
if(environment)
  quillon_quote(quoted_environment "${environment}")
  set(quoted_environment "ENVIRONMENT ${quoted_environment}")
endif()
quillon_quote(quoted_executable "${TEST_EXECUTABLE}")
quillon_quote(quoted_dir "${TEST_WORKING_DIR}")
set(script "")

# One test per entry, named as gtest_discover_tests names it.
macro(quillon_add_single name filter cost)
  quillon_quote(quoted_name "${name}")
  quillon_quote(quoted_filter "--gtest_filter=${filter}")
  string(APPEND script "add_test(${quoted_name} ${quoted_executable} ${quoted_filter} --gtest_also_run_disabled_tests)\n")
  string(APPEND script "set_tests_properties(${quoted_name} PROPERTIES WORKING_DIRECTORY ${quoted_dir}"
                       " SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==] ${quoted_environment}")
  if(${cost})
    string(APPEND script " COST 1000")
  endif()
  if(disabled)
    string(APPEND script " DISABLED TRUE")
  endif()
  string(APPEND script ")\n")
endmacro()

# The batched tests of the current suite, in entries of up to TEST_BATCH.
macro(quillon_flush_suite)
  list(LENGTH batch count)
  if(count GREATER 0)
    math(EXPR parts "(${count} + ${TEST_BATCH} - 1) / ${TEST_BATCH}")
    set(part 0)
    set(index 0)
    set(filter "")
    foreach(test IN LISTS batch)
      if(NOT filter STREQUAL "")
        string(APPEND filter ":")
      endif()
      string(APPEND filter "${test}")
      math(EXPR index "${index} + 1")
      math(EXPR left "${count} - ${index}")
      math(EXPR boundary "${index} % ${TEST_BATCH}")
      if(left EQUAL 0 OR boundary EQUAL 0)
        math(EXPR part "${part} + 1")
        set(name "${TEST_PREFIX}${batch_suite}")
        if(parts GREATER 1)
          string(APPEND name ".part${part}")
        endif()
        quillon_quote(quoted_name "${name}")
        quillon_quote(quoted_filter "--gtest_filter=${filter}")
        string(APPEND script "add_test(${quoted_name} ${quoted_executable} ${quoted_filter})\n")
        # Without measured costs ctest starts the larger batches first.
        math(EXPR batch_cost "${index} - ${part} * ${TEST_BATCH} + ${TEST_BATCH}")
        string(APPEND script "set_tests_properties(${quoted_name} PROPERTIES WORKING_DIRECTORY ${quoted_dir}"
                             " ${quoted_environment} COST ${batch_cost})\n")
        set(filter "")
      endif()
    endforeach()
  endif()
  set(batch)
endmacro()

set(suite "")
set(batch)
set(batch_suite "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([A-Za-z0-9_/]+)\\.( +# +TypeParam = (.*))?$")
    set(suite "${CMAKE_MATCH_1}")
    set(type_param "${CMAKE_MATCH_3}")
    string(REGEX REPLACE "/.*" "" pretty_suite "${suite}")
    if(NOT type_param)
      set(pretty_suite "${suite}")
    endif()
    string(REGEX REPLACE "^DISABLED_" "" pretty_suite "${pretty_suite}")
    set(keep_suite TRUE)
    if(WORLD_SOURCES)
      string(REPLACE "/" ";" names "${suite}")
      set(keep_suite FALSE)
      foreach(name IN LISTS names)
        if(name IN_LIST world_suites)
          set(keep_suite TRUE)
        endif()
      endforeach()
    endif()
  elseif(line MATCHES "^  ([A-Za-z0-9_/]+)( +# +GetParam\\(\\) = (.*))?$" AND NOT suite STREQUAL "" AND keep_suite)
    set(test "${CMAKE_MATCH_1}")
    set(pretty_test "${test}")
    # A parameter gtest can only print as raw bytes keeps its index: the
    # bytes hold addresses and padding that change from build to build.
    if(CMAKE_MATCH_2 AND NOT CMAKE_MATCH_3 MATCHES "^[0-9]+-byte object <")
      string(REGEX REPLACE "/[0-9]+$" "/${CMAKE_MATCH_3}" pretty_test "${test}")
    endif()
    string(REGEX REPLACE "^DISABLED_" "" pretty_test "${pretty_test}")
    set(full "${suite}.${test}")
    set(disabled FALSE)
    if(suite MATCHES "^DISABLED_|/DISABLED_" OR test MATCHES "^DISABLED_")
      set(disabled TRUE)
    endif()
    set(pretty "${pretty_suite}.${pretty_test}")
    if(type_param)
      set(pretty "${pretty}<${type_param}>")
    endif()
    set(slow FALSE)
    if(TEST_SLOW_REGEX AND full MATCHES "${TEST_SLOW_REGEX}")
      set(slow TRUE)
    endif()
    if(TEST_BATCH LESS_EQUAL 1 OR slow)
      quillon_add_single("${TEST_PREFIX}${pretty}" "${full}" ${slow})
    elseif(NOT disabled)
      if(NOT batch_suite STREQUAL pretty_suite)
        quillon_flush_suite()
        set(batch_suite "${pretty_suite}")
      endif()
      list(APPEND batch "${full}")
    endif()
  endif()
endforeach()
quillon_flush_suite()

string(REPLACE "<osb>" "[" script "${script}")
string(REPLACE "<csb>" "]" script "${script}")
string(REPLACE "<semi>" ";" script "${script}")
file(WRITE "${CTEST_FILE}" "${script}")
