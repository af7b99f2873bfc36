# qes_include_root(<target> <scope> <prefix>): lets <target> (and, with
# PUBLIC or INTERFACE, whoever links it) include the headers of the calling
# folder as "<prefix>/Name.h", and nothing else of the source tree. Each
# module's include root lives in the build tree and holds only a link to its
# own folder, so an include that skips the layering does not build.
function(qes_include_root target scope prefix)
  set(_root ${PROJECT_BINARY_DIR}/include/${target})
  set(_link ${_root}/${prefix})
  get_filename_component(_parent ${_link} DIRECTORY)
  file(MAKE_DIRECTORY ${_parent})
  if(NOT IS_SYMLINK ${_link})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${_link} SYMBOLIC)
  endif()
  target_include_directories(${target} ${scope} ${_root})
endfunction()

# qes_module(<name> PREFIX <prefix> [DEPS <target>...]): one static library
# per module folder, made of every .cpp in it, its headers included as
# "<prefix>/Name.h" by it and by whoever links it.
function(qes_module name)
  cmake_parse_arguments(M "" "PREFIX" "DEPS" ${ARGN})
  file(GLOB _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${name} STATIC ${_srcs})
  target_link_libraries(${name} PUBLIC ${M_DEPS})
  qes_include_root(${name} PUBLIC ${M_PREFIX})
endfunction()

# One test executable per test source file in the calling folder, so a
# broken or crashing file never hides the others. Tests include their
# helpers as "tests/...", from the top of the tree.
function(qes_tests prefix)
  cmake_parse_arguments(T "" "" "DEPS" ${ARGN})
  file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(_src ${_tests})
    get_filename_component(_stem ${_src} NAME_WE)
    set(_exe ${prefix}_${_stem})
    add_executable(${_exe} ${_src})
    target_link_libraries(${_exe} PRIVATE ${T_DEPS} GTest::gtest_main GTest::gmock)
    target_include_directories(${_exe} PRIVATE ${PROJECT_SOURCE_DIR})
    gtest_discover_tests(${_exe} DISCOVERY_MODE PRE_TEST TEST_PREFIX "${_exe}."
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      PROPERTIES ENVIRONMENT "QES_TEST_DATA=${CMAKE_CURRENT_SOURCE_DIR}/data")
  endforeach()
endfunction()
