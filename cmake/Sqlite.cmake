# SQLite, built from its amalgamation (sqlite3.c and sqlite3.h) in every tree, so that the Windows
# programs link it statically and no tree depends on the system's copy. scripts/setup-machine
# unpacks the pinned amalgamation into build/third_party/sqlite.
set(QUORVEL_SQLITE_DIR "${PROJECT_SOURCE_DIR}/build/third_party/sqlite" CACHE PATH
    "the folder that holds SQLite's amalgamation (sqlite3.c, sqlite3.h)")
if(NOT EXISTS "${QUORVEL_SQLITE_DIR}/sqlite3.c" OR NOT EXISTS "${QUORVEL_SQLITE_DIR}/sqlite3.h")
    message(FATAL_ERROR "SQLite's amalgamation is not in ${QUORVEL_SQLITE_DIR} "
                        "(scripts/setup-machine unpacks it)")
endif()

add_library(quorvel_sqlite STATIC ${QUORVEL_SQLITE_DIR}/sqlite3.c)
target_include_directories(quorvel_sqlite SYSTEM PUBLIC ${QUORVEL_SQLITE_DIR})
# Not the project's code: its warnings are SQLite's to mind. Threads are serialised by SQLite
# itself; nothing here loads extensions; double-quoted strings are never taken for identifiers.
target_compile_options(quorvel_sqlite PRIVATE -w)
target_compile_definitions(quorvel_sqlite PRIVATE SQLITE_THREADSAFE=1 SQLITE_OMIT_LOAD_EXTENSION
                           SQLITE_DQS=0 SQLITE_DEFAULT_WAL_SYNCHRONOUS=2)
if(NOT WIN32)
    find_package(Threads REQUIRED)
    target_link_libraries(quorvel_sqlite PUBLIC Threads::Threads m)
endif()
