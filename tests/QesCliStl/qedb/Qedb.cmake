# The tests on services made with the qedb command: the insert-script export
# loads its scripts back with qedb, and the field values are read and written
# on rows that qedb loaded, both through the real client library.
foreach(_t QesCliStl_RdmTableNames_test QesCliStl_FieldValues_test)
  target_compile_definitions(${_t} PRIVATE QEDB_PATH="$<TARGET_FILE:qedb>")
  target_include_directories(${_t} PRIVATE ${PROJECT_SOURCE_DIR})
  add_dependencies(${_t} qedb qesdbcli)
endforeach()
