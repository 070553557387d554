# Installs the built library into a scratch prefix, then builds and runs the consumer project (a
# C++ program and a C11 one) against it twice: through find_package and through pkg-config.
file(REMOVE_RECURSE ${WORK_DIR})
set(PREFIX ${WORK_DIR}/prefix)

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "failed (${result}): ${ARGN}")
    endif()
endfunction()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX})
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/consumer -B ${WORK_DIR}/build
    -DCMAKE_PREFIX_PATH=${PREFIX} -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=Release)
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build)
run(${WORK_DIR}/build/consumer)
run(${WORK_DIR}/build/consumer_c ${WORK_DIR}/scratch.stl)

find_program(PKG_CONFIG pkg-config pkgconf)
if(PKG_CONFIG)
    file(GLOB_RECURSE pc_files ${PREFIX}/*/utilspolygon.pc)
    list(GET pc_files 0 pc_file)
    get_filename_component(pc_dir ${pc_file} DIRECTORY)
    set(ENV{PKG_CONFIG_PATH} ${pc_dir})
    execute_process(COMMAND ${PKG_CONFIG} --cflags --libs utilspolygon
        OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "pkg-config does not know utilspolygon")
    endif()
    separate_arguments(flags UNIX_COMMAND "${flags}")
    get_filename_component(libdir ${pc_dir} DIRECTORY)
    run(${CXX} -std=c++20 ${SOURCE_DIR}/tests/consumer/main.cpp ${flags} -Wl,-rpath,${libdir}
        -o ${WORK_DIR}/consumer-pkgconfig)
    run(${WORK_DIR}/consumer-pkgconfig)
    find_program(CC NAMES cc gcc clang)
    if(CC)
        run(${CC} -std=c11 -Wall -Wextra -pedantic -Werror ${SOURCE_DIR}/tests/consumer/main.c ${flags}
            -Wl,-rpath,${libdir} -o ${WORK_DIR}/consumer-c-pkgconfig)
        run(${WORK_DIR}/consumer-c-pkgconfig ${WORK_DIR}/scratch-pkgconfig.stl)
    endif()
else()
    message(STATUS "pkg-config not found: pkg-config consumer check skipped")
endif()
