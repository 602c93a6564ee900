# The dashboard's page, built into the tool: its own files in page/, and Chart.js from Debian's
# libjs-chart.js, each turned into a byte array of a generated source file at build time, so that
# the tool needs no files installed beside it.
find_package(PkgConfig REQUIRED)
pkg_check_modules(CPP_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
find_file(KAVRILO_CHART_JS chart.min.js PATHS /usr/share/javascript/chart.js NO_DEFAULT_PATH)
if(NOT KAVRILO_CHART_JS)
  message(FATAL_ERROR "kavrilo serve needs Chart.js: apt-get install libjs-chart.js")
endif()

set(serve_dir ${CMAKE_CURRENT_SOURCE_DIR}/cli/serve)
set(page_files ${serve_dir}/page/index.html ${serve_dir}/page/app.js ${serve_dir}/page/style.css
               ${KAVRILO_CHART_JS})
set(page_assets ${CMAKE_CURRENT_BINARY_DIR}/serve/page_assets.cpp)
add_custom_command(OUTPUT ${page_assets}
  COMMAND ${CMAKE_COMMAND} -DOUTPUT=${page_assets} "-DFILES=${page_files}"
          -P ${serve_dir}/embed_files.cmake
  DEPENDS ${page_files} ${serve_dir}/embed_files.cmake VERBATIM)
target_sources(kavrilo_cli PRIVATE ${page_assets})
target_include_directories(kavrilo_cli PRIVATE ${serve_dir})
# The tool's HTTP server needs no TLS or compression: only the header's plain-HTTP part is used.
target_link_libraries(kavrilo_cli PRIVATE ${CPP_HTTPLIB_LINK_LIBRARIES} Threads::Threads)
target_include_directories(kavrilo_cli SYSTEM PRIVATE ${CPP_HTTPLIB_INCLUDE_DIRS})
