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

# The launcher actions' icons: installed where the program looks for its resources, and
# beside the built program, which looks in its own folder when run where it was built.
include(GNUInstallDirs)
file(GLOB QM_JUMP_LIST_ICONS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/resources/icons/jumplist/*.png)
foreach(icon IN LISTS QM_JUMP_LIST_ICONS)
  get_filename_component(name ${icon} NAME)
  configure_file(${icon} ${CMAKE_CURRENT_BINARY_DIR}/icons/jumplist/${name} COPYONLY)
endforeach()
install(FILES ${QM_JUMP_LIST_ICONS} DESTINATION ${CMAKE_INSTALL_DATADIR}/quillmar/icons/jumplist)

# The program's icon in the desktop's icon theme, at the usual sizes, under the name its
# launcher entry gives: the logo's square sizes that the front-end carries.
foreach(size 16 32 48 64 128 256)
  install(FILES ${PROJECT_SOURCE_DIR}/frontend/public/Pobble_${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME com.quillmar.png)
endforeach()

add_executable(quillmar-test-host ${CMAKE_CURRENT_SOURCE_DIR}/test_host_main.cpp)
target_link_libraries(quillmar-test-host PRIVATE qm_test_host qm_setup qm_boot qm_framework_assets)
