# The Linux package: `cmake --install` puts the shared library, the public header, kavrilo.pc,
# the CMake package (find_package(Kavrilo) -> Kavrilo::kavrilo), the udev rule for the board's
# hidraw node and the command-line tools in the usual places below the prefix.
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
  return()
endif()

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(KAVRILO_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Kavrilo)
set(KAVRILO_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
# udev reads packaged rules from lib/udev/rules.d below the prefix (never the multiarch libdir).
set(KAVRILO_UDEV_RULES_DIR lib/udev/rules.d CACHE STRING "Where the udev rule is installed")

target_include_directories(kavrilo PUBLIC $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)

install(TARGETS kavrilo EXPORT KavriloTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development)
install(FILES ${PROJECT_SOURCE_DIR}/include/kavrilo.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/kavrilo
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development FILES_MATCHING PATTERN "*.h")

foreach(program kavrilo-cli kavrilo-sim)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
  endif()
endforeach()

# CMake package, relocatable: the generated files locate the prefix from their own place.
install(EXPORT KavriloTargets NAMESPACE Kavrilo:: DESTINATION ${KAVRILO_CMAKE_DIR}
  COMPONENT development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/packaging/KavriloConfig.cmake.in
  ${PROJECT_BINARY_DIR}/packaging/KavriloConfig.cmake INSTALL_DESTINATION ${KAVRILO_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/packaging/KavriloConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/packaging/KavriloConfig.cmake
              ${PROJECT_BINARY_DIR}/packaging/KavriloConfigVersion.cmake
  DESTINATION ${KAVRILO_CMAKE_DIR} COMPONENT development)

# pkg-config file, relocatable through ${pcfiledir}.
file(RELATIVE_PATH KAVRILO_PC_PREFIX_FROM_PCDIR /${KAVRILO_PKGCONFIG_DIR} /)
string(REGEX REPLACE "/$" "" KAVRILO_PC_PREFIX_FROM_PCDIR "${KAVRILO_PC_PREFIX_FROM_PCDIR}")
set(KAVRILO_PC_LIBDIR ${CMAKE_INSTALL_LIBDIR})
set(KAVRILO_PC_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR})
configure_file(${PROJECT_SOURCE_DIR}/packaging/kavrilo.pc.in
  ${PROJECT_BINARY_DIR}/packaging/kavrilo.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/packaging/kavrilo.pc
  DESTINATION ${KAVRILO_PKGCONFIG_DIR} COMPONENT development)

# udev rule for the board's USB identifiers, taken from the public header so that the two agree.
function(kavrilo_usb_id macro out)
  file(STRINGS ${PROJECT_SOURCE_DIR}/include/kavrilo.h line REGEX "#define[ \t]+${macro}[ \t]")
  if(NOT line MATCHES "0x([0-9A-Fa-f]+)")
    message(FATAL_ERROR "${macro} not found in include/kavrilo.h")
  endif()
  string(TOLOWER "${CMAKE_MATCH_1}" id)
  string(LENGTH "${id}" len)
  while(len LESS 4)
    set(id "0${id}")
    math(EXPR len "${len} + 1")
  endwhile()
  set(${out} ${id} PARENT_SCOPE)
endfunction()
kavrilo_usb_id(KAVRILO_USB_VENDOR_ID KAVRILO_UDEV_VENDOR)
kavrilo_usb_id(KAVRILO_USB_PRODUCT_ID KAVRILO_UDEV_PRODUCT)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/include/kavrilo.h)
configure_file(${PROJECT_SOURCE_DIR}/packaging/70-kavrilo.rules.in
  ${PROJECT_BINARY_DIR}/packaging/70-kavrilo.rules @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/packaging/70-kavrilo.rules
  DESTINATION ${KAVRILO_UDEV_RULES_DIR} COMPONENT runtime)

# After the library is in place: where the dynamic linker searches the libdir (/usr/local/lib on
# Debian) and the install runs as root, ldconfig makes libkavrilo.so.1 known at once; anywhere
# else the install says how programs find it and how pkg-config finds kavrilo.pc.
install(CODE "set(KAVRILO_INSTALL_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")" COMPONENT runtime)
install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/InstallLinkerCache.cmake COMPONENT runtime)
