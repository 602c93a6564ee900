# kavrilo.exe: the command-line tool for Windows, built with mingw over Kavrilo.dll and
# KavriloHelpers.dll (their import libraries). The same sources as the Linux tool but for its
# POSIX host and the dashboard; the Linux-only entry points it calls, and 'serve', are stood in
# for (cli/windows/).
include(${PROJECT_SOURCE_DIR}/cmake/MingwHeaderOnly.cmake)
file(GLOB cli_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/cli/*.cpp
     ${CMAKE_CURRENT_SOURCE_DIR}/cli/commands/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/cli/windows/*.cpp)
list(FILTER cli_sources EXCLUDE REGEX "/cli/host_posix\\.cpp$")
add_executable(kavrilo-cli ${cli_sources})
target_include_directories(kavrilo-cli PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/cli
                           ${PROJECT_SOURCE_DIR}/include)
# gmtime_r and its kin, which mingw gives with the POSIX thread-safe functions asked for.
target_compile_definitions(kavrilo-cli PRIVATE _POSIX_THREAD_SAFE_FUNCTIONS)
target_compile_options(kavrilo-cli PRIVATE
  -include ${CMAKE_CURRENT_SOURCE_DIR}/cli/windows/linux_only_entries.h)
# Static runtime: kavrilo.exe needs nothing beside it but the two DLLs.
target_link_options(kavrilo-cli PRIVATE -static -static-libgcc -static-libstdc++)
target_link_libraries(kavrilo-cli PRIVATE kavrilo kavrilo_helpers_dll kavrilo_mingw_header_only
                      kavrilo_warnings)
set_target_properties(kavrilo-cli PROPERTIES OUTPUT_NAME kavrilo
                      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
