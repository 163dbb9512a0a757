# The version of both programs and both trees comes from project() in the top-level CMakeLists.
# Configuring writes three files into generated/: the header that declares QuorvelVersionText(),
# its source, which adds the commit when the sources are a git checkout, and the VERSIONINFO
# block that the Windows programs' resource scripts include. scripts/build and scripts/package
# configure again on every run, so a build made by them names the commit it was built from.
set(QUORVEL_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
get_filename_component(quorvel_root ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
if(NOT PROJECT_NAME STREQUAL "Quorvel")
    # A tree of its own (the fuzzers) takes the version from the top-level CMakeLists.
    file(STRINGS ${quorvel_root}/CMakeLists.txt project_line REGEX "^project\\(Quorvel VERSION ")
    string(REGEX MATCH "([0-9]+)\\.([0-9]+)\\.([0-9]+)" PROJECT_VERSION "${project_line}")
    set(PROJECT_VERSION_MAJOR ${CMAKE_MATCH_1})
    set(PROJECT_VERSION_MINOR ${CMAKE_MATCH_2})
    set(PROJECT_VERSION_PATCH ${CMAKE_MATCH_3})
endif()

# The commit, only when this source folder is the top of a git checkout: a source tarball that
# was unpacked inside some other repository must not take that repository's commit.
set(QUORVEL_COMMIT "")
find_package(Git QUIET)
if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --show-toplevel
                    WORKING_DIRECTORY ${quorvel_root}
                    OUTPUT_VARIABLE git_top OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE git_result ERROR_QUIET)
    if(git_result EQUAL 0 AND git_top)
        file(REAL_PATH "${git_top}" git_top)
        file(REAL_PATH "${quorvel_root}" source_top)
    endif()
    if(git_result EQUAL 0 AND git_top STREQUAL source_top)
        execute_process(COMMAND ${GIT_EXECUTABLE} describe --always --dirty --abbrev=10
                                --match=NO_TAGS_WANTED
                        WORKING_DIRECTORY ${quorvel_root}
                        OUTPUT_VARIABLE QUORVEL_COMMIT OUTPUT_STRIP_TRAILING_WHITESPACE
                        RESULT_VARIABLE git_result ERROR_QUIET)
        if(NOT git_result EQUAL 0)
            set(QUORVEL_COMMIT "")
        endif()
    endif()
endif()

set(QUORVEL_VERSION_TEXT "${PROJECT_VERSION}")
if(QUORVEL_COMMIT)
    set(QUORVEL_VERSION_TEXT "${PROJECT_VERSION} (commit ${QUORVEL_COMMIT})")
endif()
set(QUORVEL_COPYRIGHT "Copyright (C) 2026 the Quorvel authors")
# Who answers for the packages: the Debian package's Maintainer, its copyright file's contact and
# its changelog's signature. The project has no mail domain of its own yet; .invalid is reserved
# (RFC 2606), so no mail can reach a stranger's domain meanwhile. Change it here when there is one.
set(QUORVEL_MAINTAINER "Quorvel maintainers <maintainers@quorvel.invalid>")
message(STATUS "Quorvel version ${QUORVEL_VERSION_TEXT}")

configure_file(${CMAKE_CURRENT_LIST_DIR}/quorvel_version.h.in
               ${QUORVEL_GENERATED_DIR}/quorvel_version.h @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/quorvel_version.cpp.in
               ${QUORVEL_GENERATED_DIR}/quorvel_version.cpp @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/quorvel_version_info.rc.in
               ${QUORVEL_GENERATED_DIR}/quorvel_version_info.rc @ONLY)
include_directories(${QUORVEL_GENERATED_DIR})

# A library of its own, so that a new commit recompiles one small file and nothing else.
add_library(quorvel_version STATIC ${QUORVEL_GENERATED_DIR}/quorvel_version.cpp)
