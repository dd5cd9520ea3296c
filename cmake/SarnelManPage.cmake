# sarnel_man_page(PAGE SECTION COMPONENT): the manual page PAGE of the current source folder, its
# @PROJECT_VERSION@ filled in, written beside the folder's build output and installed from there.
function(sarnel_man_page page section component)
    configure_file(${CMAKE_CURRENT_SOURCE_DIR}/${page} ${CMAKE_CURRENT_BINARY_DIR}/${page} @ONLY)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section}
            COMPONENT ${component})
endfunction()
