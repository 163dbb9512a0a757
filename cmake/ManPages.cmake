# The native programs' man pages, gzipped as Debian installs them. Each is written in scdoc(5) as
# docs/man/PROGRAM.1.scd, with the version filled in here and the release date as the page's
# date. The package test checks each page against the program's --help.
find_program(QUORVEL_SCDOC scdoc)
find_program(QUORVEL_GZIP gzip)
set(QUORVEL_MAN_PAGES "")
if(QUORVEL_SCDOC AND QUORVEL_GZIP)
    set(man_dir ${CMAKE_BINARY_DIR}/man)
    foreach(program quorvel-cli quorvel-sim)
        set(source ${man_dir}/${program}.1.scd)
        configure_file(${PROJECT_SOURCE_DIR}/docs/man/${program}.1.scd ${source} @ONLY)
        add_custom_command(
            OUTPUT ${man_dir}/${program}.1.gz
            # scdoc reads the page on standard input and dates it with SOURCE_DATE_EPOCH.
            COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${QUORVEL_RELEASE_EPOCH}
                    sh -c "exec \"$0\" <\"$1\" >\"$2\"" ${QUORVEL_SCDOC} ${source}
                    ${man_dir}/${program}.1
            COMMAND ${QUORVEL_GZIP} -9nf ${man_dir}/${program}.1
            DEPENDS ${source}
            VERBATIM)
        list(APPEND QUORVEL_MAN_PAGES ${man_dir}/${program}.1.gz)
    endforeach()
    add_custom_target(quorvel_man_pages ALL DEPENDS ${QUORVEL_MAN_PAGES})
else()
    message(STATUS "scdoc or gzip missing: no man pages (scripts/setup-machine installs them)")
endif()
