# cmake --install puts a man page for each program, with its commands and options, in man1; the
# tool's page has every command's options, its environment, exit status and files.
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR} --component tools
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed")
endif()
foreach(check "kavrilo|kavrilo move targets... [options]" "kavrilo|--relative" "kavrilo|--plot"
              "kavrilo|kavrilo params set motor name value" "kavrilo|--back-off" "kavrilo|--serials"
              "kavrilo|.sh environment" "kavrilo|kavrilo_serial" "kavrilo|kavrilo_sim_dir"
              "kavrilo|xdg_runtime_dir" "kavrilo|kavrilo_library" "kavrilo|.sh exit status"
              "kavrilo|in use by another process" "kavrilo|.sh files" "kavrilo|70-kavrilo.rules"
              "kavrilo-sim|--serial")
  string(REPLACE "|" ";" fields "${check}")
  list(GET fields 0 program)
  list(GET fields 1 word)
  file(GLOB page ${WORK_DIR}/*/man/man1/${program}.1 ${WORK_DIR}/man/man1/${program}.1)
  if(NOT page)
    message(FATAL_ERROR "no man page for ${program} below ${WORK_DIR}")
  endif()
  file(READ ${page} text)
  string(REPLACE "\\-" "-" text "${text}")
  string(TOLOWER "${text}" text)
  string(FIND "${text}" "${word}" at)
  if(NOT text MATCHES "\\.th \"?${program}\"? " OR at EQUAL -1)
    message(FATAL_ERROR "${page} lacks its title or '${word}'")
  endif()
endforeach()
