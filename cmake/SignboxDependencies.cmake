# Finding what the build needs, with one clear line when something is
# missing: the Debian packages to install (scripts/deps installs them all),
# instead of the page of search paths that a failed find_package prints.

# signbox_missing(<what> <debian packages...>)
# Stops configuring: <what> is missing, and these packages provide it.
function(signbox_missing what)
    list(JOIN ARGN " " packages)
    # The leading space keeps CMake from re-wrapping the line.
    message(FATAL_ERROR " Missing ${what}: install the Debian package(s) ${packages} (scripts/deps installs everything the build needs)")
endfunction()

# signbox_require_package(<Package> DEBIAN <debian packages...> [COMPONENTS <components...>])
# find_package(<Package> QUIET) that stops with the packages to install. A
# macro, so that what find_package sets stays in the caller's scope.
macro(signbox_require_package signbox_package)
    cmake_parse_arguments(signbox_require "" "" "DEBIAN;COMPONENTS" ${ARGN})
    if(signbox_require_COMPONENTS)
        find_package(${signbox_package} QUIET COMPONENTS ${signbox_require_COMPONENTS})
    else()
        find_package(${signbox_package} QUIET)
    endif()
    if(NOT ${signbox_package}_FOUND)
        set(signbox_require_what ${signbox_package})
        if(signbox_require_COMPONENTS)
            set(signbox_require_absent)
            foreach(signbox_component IN LISTS signbox_require_COMPONENTS)
                if(NOT ${signbox_package}${signbox_component}_FOUND)
                    list(APPEND signbox_require_absent ${signbox_package}${signbox_component})
                endif()
            endforeach()
            if(signbox_require_absent)
                list(JOIN signbox_require_absent ", " signbox_require_what)
            endif()
        endif()
        signbox_missing("${signbox_require_what}" ${signbox_require_DEBIAN})
    endif()
endmacro()

# Before project(): a C++ compiler and, for the presets, Ninja. Without them
# project() fails with messages that name no package.
function(signbox_require_toolchain)
    if(NOT CMAKE_CXX_COMPILER AND NOT DEFINED ENV{CXX})
        find_program(signbox_cxx NAMES c++ g++ clang++)
        find_program(signbox_cc NAMES cc gcc clang)
        if(NOT signbox_cxx OR NOT signbox_cc)
            signbox_missing("a C and C++ compiler" build-essential)
        endif()
    endif()
    if(CMAKE_GENERATOR MATCHES "^Ninja" AND NOT CMAKE_MAKE_PROGRAM)
        find_program(signbox_ninja NAMES ninja-build ninja)
        if(NOT signbox_ninja)
            signbox_missing("Ninja, the build tool of the presets" ninja-build)
        endif()
    endif()
endfunction()
