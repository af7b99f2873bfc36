# The connection's tests log in to a real service: they need the client
# library beside them and the engine's administration face to set one up.
foreach(_t QesCliStl_QeConn_test QesCliStl_QeConnAdmin_test)
  if(TARGET ${_t})
    if(TARGET qesdbcli)
      add_dependencies(${_t} qesdbcli)
    endif()
    if(TARGET QesEngine)
      target_link_libraries(${_t} PRIVATE QesEngine)
    endif()
  endif()
endforeach()
