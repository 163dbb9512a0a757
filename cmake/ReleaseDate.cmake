# The date of this version's release, from its heading in CHANGELOG.md ("## 0.9.0 - 2026-12-12").
# The man pages and the Debian changelog carry it, not the day of the build, so that the same
# sources make the same package.
string(REPLACE "." "\\." version_pattern "${PROJECT_VERSION}")
file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG.md release_heading LIMIT_COUNT 1
     REGEX "^## ${version_pattern} - [0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]$")
if(NOT release_heading)
    message(FATAL_ERROR "CHANGELOG.md has no heading \"## ${PROJECT_VERSION} - YYYY-MM-DD\"")
endif()
string(REGEX REPLACE "^.* - " "" QUORVEL_RELEASE_DATE "${release_heading}")
execute_process(COMMAND date -u -d "${QUORVEL_RELEASE_DATE}" +%s
                OUTPUT_VARIABLE QUORVEL_RELEASE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE date_result)
if(NOT date_result EQUAL 0)
    message(FATAL_ERROR "CHANGELOG.md: ${QUORVEL_RELEASE_DATE} is not a date")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
