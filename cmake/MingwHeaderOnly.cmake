# Debian's header-only libraries (CLI11, nlohmann-json, toml++) for the mingw builds. Their
# headers live in the host's /usr/include, which a cross build must not search whole (the host's
# C library headers would shadow mingw's), so a directory of the build tree links just their
# directories.
# Gives the INTERFACE target kavrilo_mingw_header_only.
if(TARGET kavrilo_mingw_header_only)
  return()
endif()
set(kavrilo_header_only_dir ${CMAKE_BINARY_DIR}/mingw-header-only)
file(MAKE_DIRECTORY ${kavrilo_header_only_dir})
foreach(dir CLI nlohmann toml++)
  if(NOT EXISTS /usr/include/${dir})
    message(FATAL_ERROR "/usr/include/${dir} is missing: install libcli11-dev, "
                        "nlohmann-json3-dev and libtomlplusplus-dev")
  endif()
  file(CREATE_LINK /usr/include/${dir} ${kavrilo_header_only_dir}/${dir} SYMBOLIC)
endforeach()
add_library(kavrilo_mingw_header_only INTERFACE)
target_include_directories(kavrilo_mingw_header_only SYSTEM INTERFACE ${kavrilo_header_only_dir})
