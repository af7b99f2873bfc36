# One static library per module folder, made of every .cpp in it (an
# interface library while the folder has none yet).
function(qes_module name)
  cmake_parse_arguments(M "" "" "DEPS" ${ARGN})
  file(GLOB _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(_srcs)
    add_library(${name} STATIC ${_srcs})
    target_link_libraries(${name} PUBLIC ${M_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${M_DEPS})
  endif()
endfunction()

# One test executable per test source file in the calling folder, so a
# broken or crashing file never hides the others.
function(qes_tests prefix)
  cmake_parse_arguments(T "" "" "DEPS" ${ARGN})
  file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(_src ${_tests})
    get_filename_component(_stem ${_src} NAME_WE)
    set(_exe ${prefix}_${_stem})
    add_executable(${_exe} ${_src})
    target_link_libraries(${_exe} PRIVATE ${T_DEPS} GTest::gtest_main GTest::gmock)
    gtest_discover_tests(${_exe} DISCOVERY_MODE PRE_TEST TEST_PREFIX "${_exe}."
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      PROPERTIES ENVIRONMENT "QES_TEST_DATA=${CMAKE_CURRENT_SOURCE_DIR}/data")
  endforeach()
endfunction()
