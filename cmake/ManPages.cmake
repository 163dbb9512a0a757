# The native programs' man pages, gzipped as Debian installs them: quorvel-cli's is made by
# help2man from its --help and --version (with docs/man/quorvel-cli.h2m for the sections that help
# does not hold), so that it lists every action and option of the program as built; quorvel-sim's
# is written by hand (docs/man/quorvel-sim.1.in), since the simulator's usage text is its own.
find_program(QUORVEL_HELP2MAN help2man)
find_program(QUORVEL_GZIP gzip)
set(QUORVEL_MAN_PAGES "")
if(QUORVEL_HELP2MAN AND QUORVEL_GZIP)
    set(man_dir ${CMAKE_BINARY_DIR}/man)
    set(man_sources ${PROJECT_SOURCE_DIR}/docs/man)
    configure_file(${man_sources}/quorvel-sim.1.in ${man_dir}/quorvel-sim.1 @ONLY)
    add_custom_command(
        OUTPUT ${man_dir}/quorvel-cli.1.gz
        COMMAND ${QUORVEL_HELP2MAN} --no-info --no-discard-stderr
                --name "the fingerprint module's test console for scripts and terminals"
                --include ${man_sources}/quorvel-cli.h2m --output ${man_dir}/quorvel-cli.1
                $<TARGET_FILE:quorvel-cli>
        COMMAND ${QUORVEL_GZIP} -9nf ${man_dir}/quorvel-cli.1
        DEPENDS quorvel-cli ${man_sources}/quorvel-cli.h2m
        VERBATIM)
    add_custom_command(
        OUTPUT ${man_dir}/quorvel-sim.1.gz
        COMMAND ${QUORVEL_GZIP} -9nkf ${man_dir}/quorvel-sim.1
        DEPENDS ${man_dir}/quorvel-sim.1
        VERBATIM)
    set(QUORVEL_MAN_PAGES ${man_dir}/quorvel-cli.1.gz ${man_dir}/quorvel-sim.1.gz)
    add_custom_target(quorvel_man_pages ALL DEPENDS ${QUORVEL_MAN_PAGES})
else()
    message(STATUS "help2man or gzip missing: no man pages (scripts/setup-machine installs them)")
endif()
