# Installs the build into a fresh prefix, then builds list_boards.c against it twice, with the
# flags pkg-config gives and with find_package(Kavrilo), and runs both with no board attached.
# Arguments: BUILD_DIR WORK_DIR SOURCE_DIR LIBDIR C_COMPILER GENERATOR EXTRA_FLAGS
function(run_checked)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
  set(output "${out}" PARENT_SCOPE)
endfunction()

function(expect_no_boards program)
  file(MAKE_DIRECTORY ${WORK_DIR}/empty-sim-dir)
  set(ENV{KAVRILO_SIM_DIR} ${WORK_DIR}/empty-sim-dir)
  run_checked(${program})
  if(NOT output MATCHES "^0 boards\nopening: ERR_NO_DEVICES_ATTACHED\n$")
    message(FATAL_ERROR "${program} printed:\n${output}")
  endif()
endfunction()

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
run_checked(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
foreach(installed include/kavrilo.h ${LIBDIR}/libkavrilo.so ${LIBDIR}/pkgconfig/kavrilo.pc
        ${LIBDIR}/cmake/Kavrilo/KavriloConfig.cmake lib/udev/rules.d/70-kavrilo.rules)
  if(NOT EXISTS ${prefix}/${installed})
    message(FATAL_ERROR "not installed: ${installed}")
  endif()
endforeach()
separate_arguments(extra UNIX_COMMAND "${EXTRA_FLAGS}")

# pkg-config
set(ENV{PKG_CONFIG_PATH} ${prefix}/${LIBDIR}/pkgconfig)
run_checked(pkg-config --cflags --libs kavrilo)
separate_arguments(pc_flags UNIX_COMMAND "${output}")
run_checked(${C_COMPILER} ${extra} ${SOURCE_DIR}/list_boards.c ${pc_flags}
            -Wl,-rpath,${prefix}/${LIBDIR} -o ${WORK_DIR}/list_boards_pc)
expect_no_boards(${WORK_DIR}/list_boards_pc)

# find_package(Kavrilo)
run_checked(${CMAKE_COMMAND} -S ${SOURCE_DIR}/consumer -B ${WORK_DIR}/consumer -G ${GENERATOR}
            -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_C_COMPILER=${C_COMPILER}
            "-DCMAKE_C_FLAGS=${EXTRA_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${EXTRA_FLAGS}"
            -DLIST_BOARDS_SOURCE=${SOURCE_DIR}/list_boards.c)
run_checked(${CMAKE_COMMAND} --build ${WORK_DIR}/consumer)
expect_no_boards(${WORK_DIR}/consumer/list_boards)
