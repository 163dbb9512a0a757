# Release programs are built as Debian builds its own (dpkg-buildflags with hardening=+all):
# fortified string and memory calls, a stack protector, position-independent executables, full
# RELRO with immediate binding, and, in what ships, neither symbols nor the compilers' notes.
# A Release tree without sanitizers is hardened: the Windows tree that scripts/build makes and
# scripts/package uses, and the native tree scripts/package makes. The sanitizer trees are test
# trees and keep their own instrumentation.
set(hardening_default OFF)
if(CMAKE_BUILD_TYPE STREQUAL "Release" AND NOT QUORVEL_SANITIZERS)
    set(hardening_default ON)
endif()
option(QUORVEL_HARDENING "Build the programs as a release is built (hardened, stripped)"
       ${hardening_default})

if(QUORVEL_HARDENING)
    # -O2, Debian's level, after Release's -O3: at -O3 g++ splits string literals into overlapping
    # pieces for vector copies, and the pieces read as misspelt words to lintian's spelling check.
    add_compile_options(-O2 -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2 -fstack-protector-strong)
    if(WIN32)
        # mingw-w64's fortified calls and stack guard live in libssp, which the driver links
        # (statically here) only when it sees the flag at link time too. ASLR with 64-bit entropy
        # and no-execute data are ld's defaults for PE today; said here so that they stay.
        add_link_options(-fstack-protector-strong -Wl,--dynamicbase -Wl,--high-entropy-va
                         -Wl,--nxcompat)
    else()
        add_compile_options(-fstack-clash-protection)
        set(CMAKE_POSITION_INDEPENDENT_CODE ON)
        include(CheckPIESupported)
        check_pie_supported(LANGUAGES C CXX)
        add_link_options(-Wl,-z,relro -Wl,-z,now)
    endif()
endif()

# quorvel_release_program(TARGET): a program that ships. In a hardened tree it is stripped as
# Debian strips a program (dh_strip): no symbols, and no .comment or .note sections, which only
# name the compilers that built each object.
function(quorvel_release_program target)
    if(QUORVEL_HARDENING)
        add_custom_command(TARGET ${target} POST_BUILD
                           COMMAND ${CMAKE_STRIP} --strip-all --remove-section=.comment
                                   --remove-section=.note $<TARGET_FILE:${target}>
                           VERBATIM)
    endif()
endfunction()
