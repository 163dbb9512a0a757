# What `cmake --install` puts where. The Windows tree installs the two programs with the texts a
# user reads first, all in one folder, as the ZIP holds them; the native tree installs the
# command-line console and the simulated module with their man pages, as the .deb holds them.
include(GNUInstallDirs)
if(WIN32)
    install(TARGETS quorvel quorvel-cli RUNTIME DESTINATION .)
    install(FILES README.md LICENSE CHANGELOG.md DESTINATION .)
else()
    include(cmake/ReleaseDate.cmake)
    include(cmake/ManPages.cmake)
    install(TARGETS quorvel-cli quorvel-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    if(QUORVEL_MAN_PAGES)
        install(FILES ${QUORVEL_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    endif()
    # Debian keeps a package's licence as /usr/share/doc/PACKAGE/copyright.
    install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quorvel RENAME copyright)
    install(FILES CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quorvel)
endif()
