# The tablespace's library test binds the real client library, which the
# binder finds beside the test executable.
if(TARGET QesCliStl_DbDescLibrary_test AND TARGET qesdbcli)
  add_dependencies(QesCliStl_DbDescLibrary_test qesdbcli)
endif()
