# Run with cmake -P: configures the project in scratch folders under WORK_DIR,
# each time with one dependency made unfindable, and checks that configure
# stops with the one line that names the Debian package to install.
#   -DSOURCE_DIR=<the project> -DWORK_DIR=<a scratch folder of this build>
set(cases
    "Qt6OpenGL|Missing Qt6UiTools[^\n]*: install the Debian package\\(s\\) [^\n]*libqt6opengl6-dev"
    "LibXml2|Missing LibXml2: install the Debian package\\(s\\) libxml2-dev"
    "GTest|Missing GTest: install the Debian package\\(s\\) libgtest-dev libgmock-dev")
# A scratch folder of this run's own: two runs of the tests at once in one
# build must not remove each other's.
file(MAKE_DIRECTORY ${WORK_DIR})
execute_process(COMMAND mktemp -d ${WORK_DIR}/run-XXXXXX OUTPUT_VARIABLE run_dir OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE made)
if(NOT made EQUAL 0)
    message(FATAL_ERROR "cannot make a scratch folder in ${WORK_DIR}")
endif()
set(failures 0)
foreach(case IN LISTS cases)
    string(REPLACE "|" ";" case "${case}")
    list(GET case 0 package)
    list(GET case 1 expected)
    set(dir ${run_dir}/without-${package})
    file(REMOVE_RECURSE ${dir})
    execute_process(
        COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${dir} -G Ninja -DCMAKE_DISABLE_FIND_PACKAGE_${package}=ON
        RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    file(REMOVE_RECURSE ${dir})
    if(status EQUAL 0)
        message(SEND_ERROR "without ${package}: configure succeeded")
        math(EXPR failures "${failures} + 1")
    elseif(NOT err MATCHES "${expected}")
        message(SEND_ERROR "without ${package}: no line matching '${expected}' in:\n${err}")
        math(EXPR failures "${failures} + 1")
    elseif(err MATCHES "Could not find a package configuration file|CMAKE_PREFIX_PATH")
        message(SEND_ERROR "without ${package}: CMake's search paths were printed:\n${err}")
        math(EXPR failures "${failures} + 1")
    endif()
endforeach()
file(REMOVE_RECURSE ${run_dir})
if(failures)
    message(FATAL_ERROR "${failures} case(s) failed")
endif()
