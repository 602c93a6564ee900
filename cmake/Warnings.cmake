# Warnings are errors in our own code; third-party headers come in as system includes.
add_library(kavrilo_warnings INTERFACE)
target_compile_options(kavrilo_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Werror)
