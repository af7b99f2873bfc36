# The VAT-rate command tests build their services with the qedb command and
# reach them through the real client library beside them.
foreach(_t Pelvaro_VatCommands_test Pelvaro_RefRewrite_test Pelvaro_MklAfaCorr_test)
  if(TARGET ${_t} AND TARGET qedb)
    target_compile_definitions(${_t} PRIVATE QEDB_PATH="$<TARGET_FILE:qedb>")
    target_include_directories(${_t} PRIVATE ${PROJECT_SOURCE_DIR})
    add_dependencies(${_t} qedb qesdbcli)
  endif()
endforeach()
