# The insert-script export is checked by loading its scripts with the qedb
# command into services of the real client library.
target_compile_definitions(QesCliStl_RdmTableNames_test PRIVATE QEDB_PATH="$<TARGET_FILE:qedb>")
target_include_directories(QesCliStl_RdmTableNames_test PRIVATE ${PROJECT_SOURCE_DIR})
add_dependencies(QesCliStl_RdmTableNames_test qedb qesdbcli)
