# The catalogue reading is tested against the real client library, on
# services that the engine's administration face builds in either catalogue
# layout.
target_link_libraries(QesCliStl_DbCatalog_test PRIVATE QesEngine)
add_dependencies(QesCliStl_DbCatalog_test qesdbcli)
