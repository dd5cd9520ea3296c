# Runs in CPack once every component is staged: gives each Debian package its copyright file,
# changelog and the lintian overrides of packaging/PACKAGE/, compresses its man pages, and lets
# dpkg-shlibdeps see libsarnel1 as the library's package.

set(staging ${CPACK_TEMPORARY_INSTALL_DIRECTORY})
file(STRINGS ${CPACK_SARNEL_CHANGELOG} changelog_head LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^[a-z0-9.+-]+ \\(${CPACK_PACKAGE_VERSION}\\) ")
    message(FATAL_ERROR "${CPACK_SARNEL_CHANGELOG} has no entry for version ${CPACK_PACKAGE_VERSION} at the top")
endif()

foreach(component IN LISTS CPACK_COMPONENTS_ALL)
    string(TOUPPER ${component} upper)
    set(package ${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
    if(NOT package) # CPack's own name for a component without one
        string(TOLOWER "${CPACK_PACKAGE_NAME}-${component}" package)
    endif()
    set(root ${staging}/${component})
    set(usr ${root}${CPACK_PACKAGING_INSTALL_PREFIX})

    set(docs ${usr}/${CPACK_SARNEL_DOC_DIR}/${package})
    file(MAKE_DIRECTORY ${docs})
    file(COPY_FILE ${CPACK_SARNEL_COPYRIGHT} ${docs}/copyright)
    file(COPY_FILE ${CPACK_SARNEL_CHANGELOG} ${docs}/changelog)
    execute_process(COMMAND gzip -9nf ${docs}/changelog COMMAND_ERROR_IS_FATAL ANY)
    set(overrides ${CPACK_SARNEL_PACKAGING_DIR}/${package}/lintian-overrides)
    if(EXISTS ${overrides})
        file(MAKE_DIRECTORY ${usr}/share/lintian/overrides)
        file(COPY_FILE ${overrides} ${usr}/share/lintian/overrides/${package})
    endif()

    # Man pages go compressed and without a timestamp in the gzip header, however they were installed.
    file(GLOB_RECURSE pages ${usr}/${CPACK_SARNEL_MAN_DIR}/*)
    foreach(page IN LISTS pages)
        if(NOT IS_SYMLINK ${page} AND NOT page MATCHES "\\.gz$")
            execute_process(COMMAND gzip -9nf ${page} COMMAND_ERROR_IS_FATAL ANY)
        endif()
    endforeach()

    # Installed as written whatever the umask.
    file(GLOB_RECURSE dirs LIST_DIRECTORIES true ${root}/*)
    foreach(dir IN LISTS dirs)
        if(IS_DIRECTORY ${dir} AND NOT IS_SYMLINK ${dir})
            file(CHMOD ${dir} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                 GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
        endif()
    endforeach()

    # dpkg-shlibdeps runs in the folder of each component that holds programs, reads debian/shlibs.local
    # there and removes debian/ afterwards: programs that link the library depend on its package.
    set(has_elf FALSE)
    file(GLOB_RECURSE files ${root}/*)
    foreach(f IN LISTS files)
        if(NOT IS_SYMLINK ${f})
            file(READ ${f} magic LIMIT 4 HEX)
            if(magic STREQUAL "7f454c46")
                set(has_elf TRUE)
            endif()
        endif()
    endforeach()
    if(has_elf AND NOT component STREQUAL "runtime")
        file(WRITE ${root}/debian/shlibs.local
             "libsarnel 1 ${CPACK_DEBIAN_RUNTIME_PACKAGE_NAME} (>= ${CPACK_PACKAGE_VERSION})\n")
    endif()
endforeach()
