include(GoogleTest)

# quillmar_add_tests(NAME SOURCES a.cpp b.cpp LIBS lib1 lib2)
# One GoogleTest executable per test folder, each case registered with ctest.
function(quillmar_add_tests name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  # The limit only catches a hang: generating the whole demo month under the
  # sanitizers on a small, busy machine can take several minutes.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 900)
endfunction()

# Adds each listed sub-folder that has a CMakeLists.txt; lets subsystems land one at a time.
function(quillmar_add_present_subdirs)
  foreach(dir ${ARGN})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

# quillmar_add_library(NAME SOURCES ... LIBS ...): a static library, or an
# interface library while its folder has no sources yet.
function(quillmar_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(ARG_SOURCES)
    add_library(${name} STATIC ${ARG_SOURCES})
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${ARG_LIBS})
  endif()
endfunction()

# Tests of this folder that run the toolkit or the browser. Those keep allocations for
# the life of their processes, so they check no leaks (every other test keeps the check);
# and they are the longest, so they start before the quick ones rather than after them.
function(quillmar_toolkit_tests)
  get_property(dir_tests DIRECTORY PROPERTY TESTS)
  foreach(name IN LISTS dir_tests)
    get_test_property(${name} LABELS labels)
    if(labels MATCHES "window|browser")
      set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1")
      get_test_property(${name} COST cost)
      if(NOT cost)
        set_property(TEST ${name} PROPERTY COST 1000)
      endif()
    endif()
  endforeach()
endfunction()
