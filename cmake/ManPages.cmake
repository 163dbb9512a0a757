# The native programs' man pages, gzipped as Debian installs them. help2man makes each from the
# program's --help and --version, with docs/man/PROGRAM.h2m for the sections that help does not
# hold, so that a page lists every option of the program as built.
find_program(QUORVEL_HELP2MAN help2man)
find_program(QUORVEL_GZIP gzip)
set(QUORVEL_MAN_PAGES "")
if(QUORVEL_HELP2MAN AND QUORVEL_GZIP)
    set(man_dir ${CMAKE_BINARY_DIR}/man)
    set(summary_quorvel-cli "the fingerprint module's test console for scripts and terminals")
    set(summary_quorvel-sim "a simulated fingerprint module on a pseudo-terminal")
    foreach(program quorvel-cli quorvel-sim)
        set(include ${PROJECT_SOURCE_DIR}/docs/man/${program}.h2m)
        add_custom_command(
            OUTPUT ${man_dir}/${program}.1.gz
            COMMAND ${QUORVEL_HELP2MAN} --no-info --name ${summary_${program}} --include ${include}
                    --output ${man_dir}/${program}.1 $<TARGET_FILE:${program}>
            COMMAND ${QUORVEL_GZIP} -9nf ${man_dir}/${program}.1
            DEPENDS ${program} ${include}
            VERBATIM)
        list(APPEND QUORVEL_MAN_PAGES ${man_dir}/${program}.1.gz)
    endforeach()
    add_custom_target(quorvel_man_pages ALL DEPENDS ${QUORVEL_MAN_PAGES})
else()
    message(STATUS "help2man or gzip missing: no man pages (scripts/setup-machine installs them)")
endif()
