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
# No extensions loaded from files, and double quotes only for names.
target_compile_definitions(quorvel_sqlite PRIVATE SQLITE_OMIT_LOAD_EXTENSION SQLITE_DQS=0
                                                  SQLITE_THREADSAFE=1)
# Not the project's code: its warnings are not the project's to fix. Optimised in the Debug trees
# too, so that the sanitizers do not make every store slow.
target_compile_options(quorvel_sqlite PRIVATE -w $<$<CONFIG:Debug>:-O2>)
if(NOT WIN32)
    target_link_libraries(quorvel_sqlite PUBLIC pthread ${CMAKE_DL_LIBS} m)
endif()
