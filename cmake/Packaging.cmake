# CPack: the Windows tree makes a ZIP of what it installs, the native tree a Debian package.
# scripts/package runs both; the native package comes from a Release tree without sanitizers.
set(CPACK_PACKAGE_NAME quorvel)
set(CPACK_PACKAGE_VENDOR "the Quorvel authors")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "test console for a fingerprint module on a serial line")
# Lines of the Debian description, which dpkg shows as they are.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
    "quorvel-cli enrolls, verifies and identifies fingers on a fingerprint module"
    "attached to a serial (RS-232) line, deletes and erases its template library,"
    "and saves templates and finger images, from a terminal or a script."
    "quorvel-sim is a simulated module on a pseudo-terminal, for trying the console"
    "and for testing without hardware.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
# The programs come stripped from a hardened tree (cmake/Hardening.cmake), which scripts/package
# asks for.
if(WIN32)
    set(CPACK_GENERATOR ZIP)
    set(CPACK_PACKAGE_FILE_NAME quorvel-${PROJECT_VERSION}-win64)
else()
    set(CPACK_GENERATOR DEB)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QUORVEL_MAINTAINER}")
    set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
    # dpkg-shlibdeps reads the programs' libraries and writes Depends.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
include(CPack)
