# SQLite, built from its amalgamation (sqlite3.c and sqlite3.h, which scripts/setup-machine puts in
# place, pinned and checked) as one static library for both trees: a program that keeps a store
# links quorvel_sqlite.
set(QUORVEL_SQLITE_DIR /usr/local/share/quorvel/sqlite-3.53.2 CACHE PATH
    "the folder that holds SQLite's sqlite3.c and sqlite3.h")
if(NOT EXISTS ${QUORVEL_SQLITE_DIR}/sqlite3.c OR NOT EXISTS ${QUORVEL_SQLITE_DIR}/sqlite3.h)
    message(FATAL_ERROR "SQLite's amalgamation is not in ${QUORVEL_SQLITE_DIR}: run "
                        "scripts/setup-machine")
endif()
add_library(quorvel_sqlite STATIC ${QUORVEL_SQLITE_DIR}/sqlite3.c)
target_include_directories(quorvel_sqlite SYSTEM PUBLIC ${QUORVEL_SQLITE_DIR})
# No extensions loaded from files, and double quotes only for names. A store holds people's
# templates: its files (and their journals, which take the store's mode) are for their owner only,
# whatever the umask.
target_compile_definitions(quorvel_sqlite PRIVATE SQLITE_OMIT_LOAD_EXTENSION SQLITE_DQS=0
                                                  SQLITE_THREADSAFE=1
                                                  SQLITE_DEFAULT_FILE_PERMISSIONS=0600)
# Not the project's code: its warnings are not the project's to fix, nor its memory the sanitizers'
# to watch (the project's own calls into it still are). In the Debug trees it is built optimised
# and without their instrumentation: a store stays quick, and the one large file compiles in
# seconds where instrumented it took minutes of a test run's build.
target_compile_options(quorvel_sqlite PRIVATE -w $<$<CONFIG:Debug>:-O1 -fno-sanitize=all>)
if(NOT WIN32)
    target_link_libraries(quorvel_sqlite PUBLIC pthread ${CMAKE_DL_LIBS} m)
endif()
