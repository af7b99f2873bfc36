# The connection's tests log in to a real service: they need the client
# library beside them and the engine's administration face to set one up.
foreach(_t QesCliStl_QeConn_test QesCliStl_QeConnAdmin_test)
  add_dependencies(${_t} qesdbcli)
  target_link_libraries(${_t} PRIVATE QesEngine)
endforeach()
