# Run by the ctest Layering.ForbiddenIncludesDoNotCompile: each include that
# the layering forbids must fail to compile with the include folders of the
# targets on the allowed side, and an allowed one must compile, which shows
# that the check itself works.
#   -DCXX=<compiler> -DPLATFORM_DIRS=<folders> -DHOST_DIRS=<folders> -DWORK_DIR=<dir>
#   (each list of folders joined with "|")
file(MAKE_DIRECTORY ${WORK_DIR})
string(REPLACE "|" ";" PLATFORM_DIRS "${PLATFORM_DIRS}")
string(REPLACE "|" ";" HOST_DIRS "${HOST_DIRS}")
set(failures "")

function(try_include name dirs line expect)
    set(source ${WORK_DIR}/${name}.cpp)
    file(WRITE ${source} "${line}\nint main() { return 0; }\n")
    set(flags "")
    foreach(dir IN LISTS dirs)
        if(dir)
            list(APPEND flags -I${dir})
        endif()
    endforeach()
    execute_process(COMMAND ${CXX} -std=c++20 -fsyntax-only ${flags} ${source}
        RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE error)
    if(expect STREQUAL "compiles" AND NOT result EQUAL 0)
        set(failures "${failures}\n${name}: '${line}' should compile but does not:\n${error}" PARENT_SCOPE)
    elseif(expect STREQUAL "fails" AND result EQUAL 0)
        set(failures "${failures}\n${name}: '${line}' compiles, but the layering forbids it" PARENT_SCOPE)
    endif()
endfunction()

try_include(platform_uses_platform "${PLATFORM_DIRS}" "#include \"platform/appkit/view.h\"" compiles)
try_include(platform_includes_module "${PLATFORM_DIRS}" "#include \"signbox/jdbc_signbox.h\"" fails)
try_include(platform_includes_qt "${PLATFORM_DIRS}" "#include <QWidget>" fails)
try_include(platform_includes_qt_backend "${PLATFORM_DIRS}" "#include \"platform/appkit/qt/qt_backend_p.h\"" fails)
try_include(host_uses_adaptor "${HOST_DIRS}" "#include \"host/jdbc/java_vm.h\"" compiles)
try_include(host_includes_jni "${HOST_DIRS}" "#include <jni.h>" fails)
try_include(host_includes_jni_code "${HOST_DIRS}" "#include \"host/jdbc/java_runtime.h\"" fails)

if(failures)
    message(FATAL_ERROR "The layering does not hold:${failures}")
endif()
message(STATUS "Every forbidden include fails to compile")
