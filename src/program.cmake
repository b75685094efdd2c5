# The program: its library of boot steps and command wiring, the `quillmar`
# executable (GTK/WebKit) and the test-only loopback host, which is never installed.
add_library(qm_setup STATIC ${CMAKE_CURRENT_SOURCE_DIR}/setup.cpp)
target_include_directories(qm_setup PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(qm_setup PUBLIC qm_app qm_endpoints qm_read qm_store qm_auth qm_tools qm_platform qm_core)

if(QUILLMAR_GUI)
  add_library(qm_lib STATIC ${CMAKE_CURRENT_SOURCE_DIR}/lib.cpp)
  target_link_libraries(qm_lib PUBLIC qm_setup qm_boot qm_framework_gtk)
  add_executable(quillmar ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
  target_link_libraries(quillmar PRIVATE qm_lib)
  install(TARGETS quillmar RUNTIME DESTINATION bin)
endif()

add_executable(quillmar-test-host ${CMAKE_CURRENT_SOURCE_DIR}/test_host_main.cpp)
target_link_libraries(quillmar-test-host PRIVATE qm_test_host qm_setup qm_boot qm_framework_assets)
