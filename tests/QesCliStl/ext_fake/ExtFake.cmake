# The package and database-map tests also run against the real client
# library, which the binder finds beside the test executables.
foreach(_t QesCliStl_ExtPackage_test QesCliStl_DbDescMap_test)
  add_dependencies(${_t} qesdbcli)
endforeach()
