# Client modules built only for the binder's tests: one with every entry, one
# lacking the whole-database reindex entry, one with only a few entries.
set(_qes_module_dir ${CMAKE_CURRENT_BINARY_DIR}/modules)
function(qes_test_module name src)
  add_library(${name} SHARED ${CMAKE_CURRENT_SOURCE_DIR}/modules/${src})
  set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${_qes_module_dir})
  target_compile_definitions(${name} PRIVATE ${ARGN})
  target_link_libraries(${name} PRIVATE QesDbCliApi)
endfunction()
qes_test_module(qes_full_module full_module.cpp)
qes_test_module(qes_noreindexall_module full_module.cpp QES_WITHOUT_REINDEX_ALL)
qes_test_module(qes_sparse_module sparse_module.cpp)

add_dependencies(QesCliStl_FunctionLoader_test qes_full_module qes_noreindexall_module qes_sparse_module)
target_compile_definitions(QesCliStl_FunctionLoader_test PRIVATE QES_TEST_MODULE_DIR="${_qes_module_dir}")
