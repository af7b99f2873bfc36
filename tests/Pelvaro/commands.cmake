# The VAT-rate command tests build their services with the qedb command and
# reach them through the real client library beside them.
foreach(_t Pelvaro_VatCommands_test Pelvaro_RefRewrite_test Pelvaro_MklAfaCorr_test)
  target_compile_definitions(${_t} PRIVATE QEDB_PATH="$<TARGET_FILE:qedb>")
  add_dependencies(${_t} qedb qesdbcli)
endforeach()
