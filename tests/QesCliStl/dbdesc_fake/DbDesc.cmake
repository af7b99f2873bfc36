# The tablespace's library test binds the real client library, which the
# binder finds beside the test executable; the fake's own test compares the
# fake with it.
foreach(_t QesCliStl_DbDescLibrary_test QesCliStl_FakeClient_test)
  add_dependencies(${_t} qesdbcli)
endforeach()
