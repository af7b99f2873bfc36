# End-to-end runs of the built tool against a demo service made with qedb.
set(_e2e_script ${CMAKE_CURRENT_LIST_DIR}/pelvaro_e2e.sh)
foreach(_case usage command_line unknown_connection planted_registry refused_login
              script_not_loaded nothing_to_run demo commands_in_any_case rollback rejected_line
              skip_missing utf8 refusal_details script_not_regular password_hidden
              password_hidden_wrong_arguments out_of_range full_disk planted_trigger
              planted_journal full_disk_login redefined_index)
  add_test(NAME Pelvaro_e2e.${_case}
           COMMAND sh ${_e2e_script} $<TARGET_FILE:pelvaro> $<TARGET_FILE:qedb>
                   ${PROJECT_SOURCE_DIR}/examples ${_case})
endforeach()
# Where no small file system can be mounted, the full disk is not tried;
# without root, no other user's file is planted.
set_tests_properties(Pelvaro_e2e.full_disk Pelvaro_e2e.full_disk_login
                     Pelvaro_e2e.planted_registry PROPERTIES SKIP_RETURN_CODE 77)

# The executor's own tests reach services made with qedb in-process.
target_compile_definitions(Pelvaro_PelvaroExec_test PRIVATE QEDB_PATH="$<TARGET_FILE:qedb>"
                           PELVARO_EXAMPLES_DIR="${PROJECT_SOURCE_DIR}/examples")
add_dependencies(Pelvaro_PelvaroExec_test qedb qesdbcli)

# The tool killed in the middle of its run, and run by the members of a
# group that shares the service.
foreach(_t Pelvaro_PelvaroKill_test Pelvaro_PelvaroShared_test)
  target_compile_definitions(${_t} PRIVATE PELVARO_PATH="$<TARGET_FILE:pelvaro>"
                             QEDB_PATH="$<TARGET_FILE:qedb>"
                             PELVARO_EXAMPLES_DIR="${PROJECT_SOURCE_DIR}/examples")
  add_dependencies(${_t} pelvaro qedb qesdbcli)
endforeach()
