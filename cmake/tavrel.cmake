# Build helpers shared by every folder of the tree.
#
# Each folder is one static library made of the .c/.cpp files that sit in it
# and in its subfolders (but not in tests/, bench/ or tools/ at any depth, nor
# in the subfolders named after EXCLUDE, which build a library of their own);
# its tests are every .cpp in tests/ linked into one GoogleTest program, and
# its benchmarks every .cpp in bench/, one program each. Globbing keeps folders
# that several people work in free of CMakeLists edits for each new file.
#
# Only ale-engine/ is an include root: an include across folders names its
# path from there ("modem/ale/golay.h"), so files of the same name in
# different folders never clash.

# tavrel_library(NAME [DEPS target...] [EXCLUDE subfolder...])
function(tavrel_library name)
  cmake_parse_arguments(A "" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  set(kept)
  foreach(src ${srcs})
    file(RELATIVE_PATH rel ${CMAKE_CURRENT_SOURCE_DIR} ${src})
    set(excluded OFF)
    foreach(sub ${A_EXCLUDE})
      if(rel MATCHES "^${sub}/")
        set(excluded ON)
      endif()
    endforeach()
    if(NOT excluded AND NOT rel MATCHES "(^|/)(tests|bench|tools)/")
      list(APPEND kept ${src})
    endif()
  endforeach()
  set(srcs ${kept})
  if(NOT srcs)
    # A folder whose first sources are still to come.
    set(srcs ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${srcs} "")
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/ale-engine)
  target_link_libraries(${name} PUBLIC Threads::Threads ${A_DEPS})
endfunction()

# tavrel_subfolder_sources(OUT KIND): the .cpp files that sit directly in a
# folder named KIND ("tests" or "bench") here or in any subfolder, so each
# part of a folder keeps its tests and benchmarks beside its own code.
# Deeper folders (tests/jack/, tests/harness/) are built on their own.
function(tavrel_subfolder_sources out kind)
  file(GLOB_RECURSE all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(kept)
  foreach(src ${all})
    file(RELATIVE_PATH rel ${CMAKE_CURRENT_SOURCE_DIR} ${src})
    if(rel MATCHES "(^|/)${kind}/[^/]+$" AND NOT rel MATCHES "(^|/)tools/")
      list(APPEND kept ${src})
    endif()
  endforeach()
  set(${out} ${kept} PARENT_SCOPE)
endfunction()

# TAVREL_TEST_SOURCES (a regular expression over paths from the top of the
# tree; empty: all) narrows the test programs to the files that match: the
# sanitizer trees of .ci/run compile only the suites they run.
set(TAVREL_TEST_SOURCES "" CACHE STRING "Only test files whose path matches this expression")

# Every test program links this: a crash prints every thread's stack when
# TAVREL_CRASH_STACKS is set (CI).
if(TAVREL_TESTS AND NOT TARGET tavrel_crash_stacks)
  add_library(tavrel_crash_stacks OBJECT ${CMAKE_CURRENT_LIST_DIR}/crash_stacks.cpp)
endif()

# tavrel_tests(NAME [DEPS target...] [LABELS l...] [RESOURCE_LOCK r...]
#              [TIMEOUT seconds])
# Every TEST in the folder's tests/*.cpp (and its subfolders' tests/*.cpp)
# becomes its own CTest case, so cases run in separate processes:
# process-wide state (the mailboxes) starts clean. Every case has a time-out
# (60 s unless given), so a hang fails instead of stalling the run.
function(tavrel_tests name)
  if(NOT TAVREL_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "" "TIMEOUT" "DEPS;LABELS;RESOURCE_LOCK" ${ARGN})
  tavrel_subfolder_sources(srcs tests)
  if(TAVREL_TEST_SOURCES)
    set(kept)
    foreach(src ${srcs})
      file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${src})
      if(rel MATCHES "${TAVREL_TEST_SOURCES}")
        list(APPEND kept ${src})
      endif()
    endforeach()
    set(srcs ${kept})
  endif()
  if(NOT srcs)
    return()
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 60)
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gtest_main GTest::gmock
                                        tavrel_crash_stacks)
  target_compile_definitions(${name} PRIVATE TAVREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  # An empty label would make TIMEOUT the label and leave the cases unbounded.
  set(props TIMEOUT ${A_TIMEOUT})
  if(A_LABELS)
    list(APPEND props LABELS "${A_LABELS}")
  endif()
  if(A_RESOURCE_LOCK)
    list(APPEND props RESOURCE_LOCK "${A_RESOURCE_LOCK}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()

# tavrel_benchmarks([DEPS target...]): one program per bench/*.cpp, here and
# in the subfolders.
function(tavrel_benchmarks)
  if(NOT TAVREL_BENCH)
    return()
  endif()
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  tavrel_subfolder_sources(srcs bench)
  foreach(src ${srcs})
    get_filename_component(n ${src} NAME_WE)
    add_executable(${n} ${src})
    target_link_libraries(${n} PRIVATE ${A_DEPS} benchmark::benchmark)
  endforeach()
endfunction()
