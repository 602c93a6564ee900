# Our own code is built with these warnings; third-party headers come in as system includes.
# KAVRILO_WERROR makes them errors: the test command and CI turn it on, so that no warning lands,
# while a user's or a packager's build never fails on a new compiler's new warning.
option(KAVRILO_WERROR "Treat warnings in our own code as errors" OFF)
add_library(kavrilo_warnings INTERFACE)
target_compile_options(kavrilo_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
  $<$<BOOL:${KAVRILO_WERROR}>:-Werror>)
