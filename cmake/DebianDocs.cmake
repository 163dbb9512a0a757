# The documents of the Debian package, for /usr/share/doc/quorvel, made in ${CMAKE_BINARY_DIR}/doc:
#   copyright      LICENSE in Debian's machine-readable copyright format (DEP-5)
#   changelog.gz   CHANGELOG.md as a Debian changelog (cmake/debian_changelog.cmake), which is what
#                  Debian reads as a native package's changelog
#   README.md.gz   the README, compressed as Debian compresses documents larger than 4 kB
# QUORVEL_PACKAGE_DOCS lists them for the install rules; target quorvel_package_docs makes them.
set(doc_dir ${CMAKE_BINARY_DIR}/doc)

file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
if(NOT licence MATCHES "\nCopyright \\(c\\) ([^\n]+)\n\n")
    message(FATAL_ERROR "LICENSE has no line \"Copyright (c) YEAR HOLDER\"")
endif()
set(licence_holders "${CMAKE_MATCH_1}")
string(REGEX REPLACE "^.*\nCopyright \\(c\\) [^\n]+\n\n" "" licence_text "${licence}")
string(STRIP "${licence_text}" licence_text)
# A paragraph break in a field's text is a line of a single dot; every line starts with a space.
string(REPLACE "\n\n" "\n.\n" licence_text "${licence_text}")
string(REPLACE "\n" "\n " licence_text "${licence_text}")
file(CONFIGURE OUTPUT ${doc_dir}/copyright @ONLY CONTENT
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Quorvel
Upstream-Contact: ${QUORVEL_MAINTAINER}

Files: *
Copyright: ${licence_holders}
License: Expat
Comment: The MIT licence, as LICENSE in the sources holds it.

License: Expat
 ${licence_text}
")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)

add_custom_command(
    OUTPUT ${doc_dir}/changelog.gz
    COMMAND ${CMAKE_COMMAND} -DMARKDOWN=${PROJECT_SOURCE_DIR}/CHANGELOG.md -DPACKAGE=quorvel
            -DMAINTAINER=${QUORVEL_MAINTAINER} -DOUTPUT=${doc_dir}/changelog.gz
            -P ${CMAKE_CURRENT_LIST_DIR}/debian_changelog.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${CMAKE_CURRENT_LIST_DIR}/debian_changelog.cmake
    VERBATIM)
add_custom_command(
    OUTPUT ${doc_dir}/README.md.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/README.md ${doc_dir}/README.md
    COMMAND gzip -9nf ${doc_dir}/README.md
    DEPENDS ${PROJECT_SOURCE_DIR}/README.md
    VERBATIM)
set(QUORVEL_PACKAGE_DOCS ${doc_dir}/copyright ${doc_dir}/changelog.gz ${doc_dir}/README.md.gz)
add_custom_target(quorvel_package_docs ALL DEPENDS ${QUORVEL_PACKAGE_DOCS})
