# signbox_add_tests(NAME SOURCES <files...> LIBS <targets...>)
# One GoogleTest executable per component; its tests run under CTest.
function(signbox_add_tests name)
    if(NOT SIGNBOX_BUILD_TESTS)
        return()
    endif()
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    signbox_target(${name})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
    # Tests reach the helpers of other tests by their path from the root.
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    target_compile_definitions(${name} PRIVATE
        SIGNBOX_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        SIGNBOX_BINARY_DIR="${PROJECT_BINARY_DIR}"
        SIGNBOX_BUNDLE_DIR="${SIGNBOX_BUNDLE_DIR}"
        SIGNBOX_LIBRARY_DIR="${SIGNBOX_BUNDLE_DIR}"
        SIGNBOX_HELPER_DIR="${SIGNBOX_HELPER_DIR}"
        SIGNBOX_SHARED_DIR="${PROJECT_SOURCE_DIR}/../shared")
    signbox_relative_path(libraries tests ${SIGNBOX_INSTALL_PRIVATE_DIR})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests
        INSTALL_RPATH "$ORIGIN/${libraries}")
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${ARG_PROPERTIES})
endfunction()

# signbox_add_bundle(TARGET NAME <BundleName> SOURCES <files...> RESOURCES <dir>)
# A plug-in: a MODULE library inside <BundleName>.bundle/, beside a copy of
# its Resources/ folder.
function(signbox_add_bundle target)
    cmake_parse_arguments(ARG "" "NAME;RESOURCES" "SOURCES" ${ARGN})
    set(bundle_dir ${SIGNBOX_BUNDLE_DIR}/${ARG_NAME}.bundle)
    add_library(${target} MODULE ${ARG_SOURCES})
    signbox_target(${target})
    set_target_properties(${target} PROPERTIES
        PREFIX "" SUFFIX "" OUTPUT_NAME ${ARG_NAME}
        LIBRARY_OUTPUT_DIRECTORY ${bundle_dir}
        INSTALL_RPATH "$ORIGIN/..")
    if(ARG_RESOURCES)
        signbox_add_bundle_resources(${target}_resources NAME ${ARG_NAME} RESOURCES ${ARG_RESOURCES})
        add_dependencies(${target} ${target}_resources)
    endif()
    install(TARGETS ${target} LIBRARY DESTINATION ${SIGNBOX_INSTALL_BUNDLE_DIR}/${ARG_NAME}.bundle)
endfunction()

# signbox_install_libraries([KIT] <targets...>)
# The project's shared libraries: private, in <libdir>/signbox beside the
# modules, finding each other there, with the product's version in their
# SONAME. With KIT they are part of the embedding kit too: their headers are
# installed, and they are imported targets of its CMake package
# (SignboxTargets), each named by its EXPORT_NAME.
function(signbox_install_libraries)
    cmake_parse_arguments(ARG "KIT" "" "" ${ARGN})
    foreach(target IN LISTS ARG_UNPARSED_ARGUMENTS)
        set_target_properties(${target} PROPERTIES
            INSTALL_RPATH "$ORIGIN"
            VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION})
        if(NOT ARG_KIT)
            continue()
        endif()
        get_target_property(headers ${target} SIGNBOX_HEADERS)
        foreach(header IN LISTS headers)
            get_filename_component(folder ${header} DIRECTORY)
            install(FILES ${PROJECT_SOURCE_DIR}/${header} DESTINATION ${SIGNBOX_INSTALL_INCLUDE_DIR}/${folder})
        endforeach()
    endforeach()
    if(ARG_KIT)
        install(TARGETS ${ARG_UNPARSED_ARGUMENTS} EXPORT SignboxTargets
            LIBRARY DESTINATION ${SIGNBOX_INSTALL_PRIVATE_DIR})
    else()
        install(TARGETS ${ARG_UNPARSED_ARGUMENTS} LIBRARY DESTINATION ${SIGNBOX_INSTALL_PRIVATE_DIR}
            NAMELINK_SKIP)
    endif()
endfunction()

# signbox_add_bundle_resources(TARGET NAME <BundleName> RESOURCES <dir>)
# The Resources/ folder of <BundleName>.bundle/, copied from <dir> by the
# target and installed with it; alone, a bundle of resources only (texts of
# a part of the host, which loads no module for them).
function(signbox_add_bundle_resources target)
    cmake_parse_arguments(ARG "" "NAME;RESOURCES" "" ${ARGN})
    set(bundle_dir ${SIGNBOX_BUNDLE_DIR}/${ARG_NAME}.bundle)
    file(GLOB_RECURSE resource_files CONFIGURE_DEPENDS ${ARG_RESOURCES}/*)
    set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}.stamp)
    add_custom_command(OUTPUT ${stamp}
        COMMAND ${CMAKE_COMMAND} -E rm -rf ${bundle_dir}/Resources
        COMMAND ${CMAKE_COMMAND} -E copy_directory ${ARG_RESOURCES} ${bundle_dir}/Resources
        COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
        DEPENDS ${resource_files}
        COMMENT "Copying the resources of ${ARG_NAME}.bundle")
    add_custom_target(${target} DEPENDS ${stamp})
    install(DIRECTORY ${ARG_RESOURCES}/ DESTINATION ${SIGNBOX_INSTALL_BUNDLE_DIR}/${ARG_NAME}.bundle/Resources)
endfunction()

# signbox_target(<target>)
# What every target of the project is built with: the language level, the
# warnings and, in the sanitizer build, the sanitizers. Kept per target, so
# that nothing from outside the project (a test framework's own sources, a
# probe of configure) takes the project's options.
function(signbox_target target)
    target_link_libraries(${target} PRIVATE signbox_build_options)
endfunction()

# signbox_component(<target> <folder> [SOURCES <files...>] [HEADERS <files...>])
# One folder of a target, its files named one by one (no glob: adding a file
# is a change the build sees). The headers go into the target's own include
# folder, at their path from the project's root, as links to the sources: a
# target sees the headers of the targets it links and no other, so an
# include across a line the layering forbids does not compile.
function(signbox_component target folder)
    cmake_parse_arguments(ARG "" "" "SOURCES;HEADERS" ${ARGN})
    set(include_root ${PROJECT_BINARY_DIR}/include/${target})
    set(files)
    foreach(source IN LISTS ARG_SOURCES)
        list(APPEND files ${PROJECT_SOURCE_DIR}/${folder}/${source})
    endforeach()
    foreach(header IN LISTS ARG_HEADERS)
        set(real ${PROJECT_SOURCE_DIR}/${folder}/${header})
        if(NOT EXISTS ${real})
            message(FATAL_ERROR "${target}: no header ${folder}/${header}")
        endif()
        set(link ${include_root}/${folder}/${header})
        get_filename_component(link_dir ${link} DIRECTORY)
        file(MAKE_DIRECTORY ${link_dir})
        file(CREATE_LINK ${real} ${link} SYMBOLIC)
        list(APPEND files ${real})
    endforeach()
    target_sources(${target} PRIVATE ${files})
    target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${include_root}>
        $<INSTALL_INTERFACE:${SIGNBOX_INSTALL_INCLUDE_DIR}>)
    # A header named "_p.h" is private to its target; the others are the
    # target's interface, installed with it (signbox_install_libraries).
    foreach(header IN LISTS ARG_HEADERS)
        if(NOT header MATCHES "_p\\.h$")
            set_property(TARGET ${target} APPEND PROPERTY SIGNBOX_HEADERS ${folder}/${header})
        endif()
    endforeach()
endfunction()
