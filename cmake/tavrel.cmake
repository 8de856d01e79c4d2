# Build helpers shared by every folder of the tree.
#
# Each folder is one static library made of the .c/.cpp files that sit in it;
# its tests are every .cpp in tests/ linked into one GoogleTest program, and its
# benchmarks every .cpp in bench/, one program each. Globbing keeps folders
# that several people work in free of CMakeLists edits for each new file.

# tavrel_library(NAME [DEPS target...])
function(tavrel_library name)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(NOT srcs)
    # A folder whose first sources are still to come.
    set(srcs ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${srcs} "")
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC
      ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/ale-engine ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC Threads::Threads ${A_DEPS})
endfunction()

# tavrel_tests(NAME [DEPS target...] [LABELS l...] [RESOURCE_LOCK r...])
# Every TEST in tests/*.cpp becomes its own CTest case, so cases run in
# separate processes: process-wide state (the mailboxes) starts clean.
function(tavrel_tests name)
  if(NOT TAVREL_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "" "" "DEPS;LABELS;RESOURCE_LOCK" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE
      TAVREL_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
      TAVREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  set(props LABELS "${A_LABELS}")
  if(A_RESOURCE_LOCK)
    list(APPEND props RESOURCE_LOCK "${A_RESOURCE_LOCK}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()

# tavrel_benchmarks([DEPS target...]): one program per bench/*.cpp.
function(tavrel_benchmarks)
  if(NOT TAVREL_BENCH)
    return()
  endif()
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/bench/*.cpp)
  foreach(src ${srcs})
    get_filename_component(n ${src} NAME_WE)
    add_executable(${n} ${src})
    target_link_libraries(${n} PRIVATE ${A_DEPS} benchmark::benchmark)
  endforeach()
endfunction()
