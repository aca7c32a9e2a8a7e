# tavio_library(NAME DIRS...): a static library of every .cpp under the given folders.
function(tavio_library name)
  set(sources)
  foreach(dir IN LISTS ARGN)
    file(GLOB dir_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND sources ${dir_sources})
  endforeach()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()

# tavio_test_suite(NAME LABEL DIR LIBS...): one GoogleTest program of every .cpp in DIR,
# each test registered with CTest under LABEL.
function(tavio_test_suite name label dir)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
  add_executable(${name} ${sources})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${name} PRIVATE tavio_testmain ${ARGN} GTest::gtest GTest::gmock)
  # The test sources themselves are built for debugging, not speed: a third of the time to
  # compile, while the code under test keeps the build type's optimisation.
  target_compile_options(${name} PRIVATE -Og)
  # Sound tests share the one null sink of the test server: one at a time.
  set(lock)
  if(label STREQUAL "sound")
    set(lock RESOURCE_LOCK tavio_null_sink)
  # X11 tests share one display: its keyboard layout, focus and pointer.
  elseif(label STREQUAL "x11")
    set(lock RESOURCE_LOCK tavio_x11_display)
  # Tests that start the program share its session-bus name.
  elseif(TAVIO_TEST_RESOURCE_LOCK)
    set(lock RESOURCE_LOCK ${TAVIO_TEST_RESOURCE_LOCK})
  endif()
  gtest_discover_tests(${name}
    PROPERTIES LABELS ${label} ${lock}
    DISCOVERY_TIMEOUT 60
    DISCOVERY_MODE PRE_TEST)
endfunction()
