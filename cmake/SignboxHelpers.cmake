# signbox_add_tests(NAME SOURCES <files...> LIBS <targets...>)
# One GoogleTest executable per component; its tests run under CTest.
function(signbox_add_tests name)
    if(NOT SIGNBOX_BUILD_TESTS)
        return()
    endif()
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
    target_compile_definitions(${name} PRIVATE
        SIGNBOX_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        SIGNBOX_BINARY_DIR="${PROJECT_BINARY_DIR}"
        SIGNBOX_BUNDLE_DIR="${SIGNBOX_BUNDLE_DIR}"
        SIGNBOX_SHARED_DIR="${PROJECT_SOURCE_DIR}/../shared")
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${ARG_PROPERTIES})
endfunction()

# signbox_add_bundle(TARGET NAME <BundleName> SOURCES <files...> RESOURCES <dir>)
# A plug-in: a MODULE library inside <BundleName>.bundle/, beside a copy of
# its Resources/ folder.
function(signbox_add_bundle target)
    cmake_parse_arguments(ARG "" "NAME;RESOURCES" "SOURCES" ${ARGN})
    set(bundle_dir ${SIGNBOX_BUNDLE_DIR}/${ARG_NAME}.bundle)
    add_library(${target} MODULE ${ARG_SOURCES})
    set_target_properties(${target} PROPERTIES
        PREFIX "" SUFFIX "" OUTPUT_NAME ${ARG_NAME}
        LIBRARY_OUTPUT_DIRECTORY ${bundle_dir}
        BUILD_RPATH "$ORIGIN/../.."
        INSTALL_RPATH "$ORIGIN/../..")
    if(ARG_RESOURCES)
        file(GLOB_RECURSE resource_files CONFIGURE_DEPENDS ${ARG_RESOURCES}/*)
        set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}-resources.stamp)
        add_custom_command(OUTPUT ${stamp}
            COMMAND ${CMAKE_COMMAND} -E rm -rf ${bundle_dir}/Resources
            COMMAND ${CMAKE_COMMAND} -E copy_directory ${ARG_RESOURCES} ${bundle_dir}/Resources
            COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
            DEPENDS ${resource_files}
            COMMENT "Copying the resources of ${ARG_NAME}.bundle")
        add_custom_target(${target}_resources DEPENDS ${stamp})
        add_dependencies(${target} ${target}_resources)
        install(DIRECTORY ${ARG_RESOURCES}/ DESTINATION ${SIGNBOX_INSTALL_BUNDLE_DIR}/${ARG_NAME}.bundle/Resources)
    endif()
    install(TARGETS ${target} LIBRARY DESTINATION ${SIGNBOX_INSTALL_BUNDLE_DIR}/${ARG_NAME}.bundle)
endfunction()

# Library sources of a component folder: its .cpp files, tests excluded.
function(signbox_component_sources out dir)
    file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
    set(${out} ${sources} PARENT_SCOPE)
endfunction()
