# What `cmake --install` puts where. The Windows tree installs the two programs with the texts a
# user reads first, all in one folder, as the ZIP holds them. The native tree installs the
# command-line console and the simulated module as the .deb holds them, where Debian puts each
# kind of file: the programs in /usr/bin, their man pages in /usr/share/man/man1, the README,
# changelog and copyright in /usr/share/doc/quorvel, lintian overrides (if any) in
# /usr/share/lintian/overrides, and Wireshark's capture interfaces in its extcap folder.
# Files that both packages carry beside the programs go to QUORVEL_SHARE_DESTINATION:
# /usr/share/quorvel in the .deb, the program folder in the ZIP. One line puts a file in both:
#   install(FILES FILE DESTINATION ${QUORVEL_SHARE_DESTINATION}/SUBFOLDER)
include(GNUInstallDirs)
if(WIN32)
    set(QUORVEL_SHARE_DESTINATION .)
    install(TARGETS quorvel quorvel-cli RUNTIME DESTINATION .)
    # README.txt and LICENSE.txt as Notepad reads any text: CRLF line ends, and README.txt, which
    # shows the dialog's Chinese captions, in UTF-8 with a byte order mark.
    string(ASCII 239 187 191 utf8_bom)
    file(READ ${PROJECT_SOURCE_DIR}/packaging/windows/README.txt.in readme)
    file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/texts/README.txt CONTENT "${utf8_bom}${readme}"
         @ONLY NEWLINE_STYLE CRLF)
    file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
    file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/texts/LICENSE.txt CONTENT "${licence}" @ONLY
         NEWLINE_STYLE CRLF)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                 ${PROJECT_SOURCE_DIR}/packaging/windows/README.txt.in ${PROJECT_SOURCE_DIR}/LICENSE)
    install(FILES ${CMAKE_BINARY_DIR}/texts/README.txt ${CMAKE_BINARY_DIR}/texts/LICENSE.txt
                  README.md CHANGELOG.md
            DESTINATION .)
else()
    set(QUORVEL_SHARE_DESTINATION ${CMAKE_INSTALL_DATADIR}/quorvel)
    include(cmake/ReleaseDate.cmake)
    include(cmake/ManPages.cmake)
    include(cmake/DebianDocs.cmake)
    install(TARGETS quorvel-cli quorvel-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    if(QUORVEL_MAN_PAGES)
        install(FILES ${QUORVEL_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    endif()
    install(FILES ${QUORVEL_PACKAGE_DOCS} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quorvel)
    # lintian --pedantic finds nothing to say today. Should a tag ever have to stay, its override
    # goes in packaging/debian/lintian-overrides, each after a comment that says why it holds.
    if(EXISTS ${PROJECT_SOURCE_DIR}/packaging/debian/lintian-overrides)
        install(FILES packaging/debian/lintian-overrides
                DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME quorvel)
    endif()
endif()
# The Wireshark dissector of the line's captures, in both packages.
install(FILES capture/quorvel.lua DESTINATION ${QUORVEL_SHARE_DESTINATION}/wireshark)
# The capture interfaces for Wireshark: in the .deb where Debian's Wireshark looks for them
# (/usr/lib/<multiarch>/wireshark/extcap), in the ZIP beside the dissector, to be copied to the
# extcap folder that Wireshark's About > Folders names.
if(WIN32)
    install(TARGETS quorvel-extcap RUNTIME DESTINATION wireshark/extcap)
else()
    # Debian's own path, whatever the prefix the package is installed from.
    install(TARGETS quorvel-extcap
            RUNTIME DESTINATION lib/${CMAKE_LIBRARY_ARCHITECTURE}/wireshark/extcap)
endif()
