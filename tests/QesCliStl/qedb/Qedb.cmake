# The tests on services made with the qedb command: the insert-script export
# loads its scripts back with qedb, and the field values are read and written
# on rows that qedb loaded, both through the real client library.
foreach(_t QesCliStl_RdmTableNames_test QesCliStl_FieldValues_test)
  target_compile_definitions(${_t} PRIVATE QEDB_PATH="$<TARGET_FILE:qedb>")
  target_include_directories(${_t} PRIVATE ${PROJECT_SOURCE_DIR})
  add_dependencies(${_t} qedb qesdbcli)
endforeach()
# The list searches and the blob ids on such services; the blob-id test
# raises the service's blob-id sequence through its SQLite file, so that
# the next blob's id is beyond a short field without writing 32768 blobs.
find_package(SQLite3 REQUIRED)
foreach(_t QesCliStl_ListCriteria_test QesCliStl_BlobIds_test QesCliStl_BlobQueue_test
        QesCliStl_BlobQueueModel_test)
  target_compile_definitions(${_t} PRIVATE QEDB_PATH="$<TARGET_FILE:qedb>")
  target_include_directories(${_t} PRIVATE ${PROJECT_SOURCE_DIR})
  add_dependencies(${_t} qedb qesdbcli)
endforeach()
target_link_libraries(QesCliStl_BlobIds_test PRIVATE SQLite::SQLite3)
target_link_libraries(QesCliStl_BlobQueue_test PRIVATE SQLite::SQLite3)
target_link_libraries(QesCliStl_BlobQueueModel_test PRIVATE SQLite::SQLite3)
