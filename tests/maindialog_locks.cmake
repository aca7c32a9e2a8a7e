# Read by CTest after the discovered tests: the main dialog's tests hold the
# display and the program's session-bus name.
foreach(test IN LISTS tavio_gui_x11_tests_TESTS)
  if(test MATCHES "^MainDialogX11\\.")
    set_tests_properties(${test} PROPERTIES RESOURCE_LOCK "tavio_x11_display;tavio_program_bus_name")
  endif()
endforeach()
