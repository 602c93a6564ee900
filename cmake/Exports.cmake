# The export tables, one row per exported function (a `#` line is a comment):
#   src/library/exports/*.tsv        Kavrilo.dll's exports, in libkavrilo.so too: ordinal name parameter-count
#   src/library/exports/linux/*.tsv  the exports only libkavrilo.so has:           name parameter-count
#   src/helpers/exports.tsv          the helper interface (KavriloHelpers.dll, libkavrilo.so): name parameter-count
#
# kavrilo_generate_exports() reads them and writes every file made from them (only those whose
# content changed, so nothing rebuilds for nothing), setting a variable for each:
#   KAVRILO_DEF             Kavrilo.def: the DLL's exports by name at their ordinals
#   KAVRILO_HELPERS_DEF     KavriloHelpers.def: the helper DLL's exports
#   KAVRILO_EXPORT_INC      generated/kavrilo_export_table.inc: KAVRILO_EXPORT(ordinal, name, params)
#   KAVRILO_HELPER_INC      generated/kavrilo_helper_table.inc: KAVRILO_HELPER_EXPORT(name, params)
#   KAVRILO_VERSION_SCRIPT  generated/libkavrilo.map: libkavrilo.so's API and nothing else (no
#                           symbol of the C++ runtime it carries, whose unique symbols would also
#                           keep dlclose from ever unloading it)
# and the counts KAVRILO_EXPORT_COUNT (the DLL's) and KAVRILO_SO_EXPORT_COUNT (libkavrilo.so's).
# In a module-definition file a 32-bit build names each export's __stdcall symbol name@bytes;
# x86-64 has one calling convention and no decoration, so there the name stands alone.

# The rows of `tables` as "field|field|..." strings, each with `field_count` fields.
function(kavrilo_read_export_rows out field_count)
  set(rows "")
  foreach(table ${ARGN})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${table})
    file(STRINGS ${table} lines REGEX "^[^#]")
    foreach(line ${lines})
      string(STRIP "${line}" line)
      if(line STREQUAL "")
        continue()
      endif()
      string(REGEX REPLACE "[ \t]+" "|" row "${line}")
      string(REPLACE "|" ";" fields "${row}")
      list(LENGTH fields count)
      if(NOT count EQUAL field_count)
        message(FATAL_ERROR "${table}: '${line}' is not a row of ${field_count} fields")
      endif()
      list(APPEND rows "${row}")
    endforeach()
  endforeach()
  set(${out} ${rows} PARENT_SCOPE)
endfunction()

# Writes `content` to `path` unless the file already holds exactly that.
function(kavrilo_write_generated path content)
  file(WRITE ${path}.tmp "${content}")
  configure_file(${path}.tmp ${path} COPYONLY)
endfunction()

# A module-definition line: name@bytes on 32-bit targets, then " @ordinal" when one is given.
function(kavrilo_def_line out name params ordinal)
  set(line "  ${name}")
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    math(EXPR bytes "${params} * 4")
    string(APPEND line "@${bytes}")
  endif()
  if(NOT ordinal STREQUAL "")
    string(APPEND line " @${ordinal}")
  endif()
  set(${out} "${line}\n" PARENT_SCOPE)
endfunction()

function(kavrilo_generate_exports)
  set(source ${PROJECT_SOURCE_DIR}/src)
  file(GLOB board_tables ${source}/library/exports/*.tsv)
  file(GLOB linux_tables ${source}/library/exports/linux/*.tsv)
  list(SORT board_tables)
  list(SORT linux_tables)
  kavrilo_read_export_rows(board_rows 3 ${board_tables})
  kavrilo_read_export_rows(linux_rows 2 ${linux_tables})
  kavrilo_read_export_rows(helper_rows 2 ${source}/helpers/exports.tsv)

  # Kavrilo.dll, in ordinal order: zero-padded ordinals make a plain sort numeric.
  set(sorted "")
  foreach(row ${board_rows})
    string(REPLACE "|" ";" fields "${row}")
    list(GET fields 0 ordinal)
    if(NOT ordinal MATCHES "^[0-9]+$")
      message(FATAL_ERROR "export row '${row}': the ordinal comes first")
    endif()
    string(LENGTH "${ordinal}" length)
    while(length LESS 3)
      set(ordinal "0${ordinal}")
      math(EXPR length "${length} + 1")
    endwhile()
    list(GET fields 1 name)
    list(GET fields 2 params)
    list(APPEND sorted "${ordinal}|${name}|${params}")
  endforeach()
  list(SORT sorted)
  set(def "LIBRARY Kavrilo.dll\nEXPORTS\n")
  set(inc "/* Generated from src/library/exports/*.tsv: ordinal, name, parameter count. */\n")
  set(so_names "")
  foreach(row ${sorted})
    string(REPLACE "|" ";" fields "${row}")
    list(GET fields 0 ordinal)
    list(GET fields 1 name)
    list(GET fields 2 params)
    math(EXPR ordinal "${ordinal}")
    kavrilo_def_line(line ${name} ${params} ${ordinal})
    string(APPEND def "${line}")
    string(APPEND inc "KAVRILO_EXPORT(${ordinal}, ${name}, ${params})\n")
    list(APPEND so_names ${name})
  endforeach()
  list(LENGTH sorted dll_count)

  # KavriloHelpers.dll: undecorated names in the DLL; on 32-bit targets the import library maps
  # the __stdcall names (name@bytes) that clients compiled against helpers.h use.
  set(helpers_def "LIBRARY KavriloHelpers.dll\nEXPORTS\n")
  set(helpers_inc "/* Generated from src/helpers/exports.tsv. */\n")
  foreach(row ${helper_rows})
    string(REPLACE "|" ";" fields "${row}")
    list(GET fields 0 name)
    list(GET fields 1 params)
    kavrilo_def_line(line ${name} ${params} "")
    string(APPEND helpers_def "${line}")
    string(APPEND helpers_inc "KAVRILO_HELPER_EXPORT(${name}, ${params})\n")
    list(APPEND so_names ${name})
  endforeach()

  # libkavrilo.so: all three tables.
  foreach(row ${linux_rows})
    string(REPLACE "|" ";" fields "${row}")
    list(GET fields 0 name)
    list(APPEND so_names ${name})
  endforeach()
  list(SORT so_names)
  set(script "/* Generated from the export tables: the API of libkavrilo.so, nothing else. */\n{\n  global:\n")
  foreach(name ${so_names})
    string(APPEND script "    ${name};\n")
  endforeach()
  string(APPEND script "  local:\n    *;\n};\n")
  list(LENGTH so_names so_count)

  set(generated ${PROJECT_BINARY_DIR}/generated)
  kavrilo_write_generated(${PROJECT_BINARY_DIR}/Kavrilo.def "${def}")
  kavrilo_write_generated(${PROJECT_BINARY_DIR}/KavriloHelpers.def "${helpers_def}")
  kavrilo_write_generated(${generated}/kavrilo_export_table.inc "${inc}")
  kavrilo_write_generated(${generated}/kavrilo_helper_table.inc "${helpers_inc}")
  kavrilo_write_generated(${generated}/libkavrilo.map "${script}")
  set(KAVRILO_DEF ${PROJECT_BINARY_DIR}/Kavrilo.def PARENT_SCOPE)
  set(KAVRILO_HELPERS_DEF ${PROJECT_BINARY_DIR}/KavriloHelpers.def PARENT_SCOPE)
  set(KAVRILO_EXPORT_INC ${generated}/kavrilo_export_table.inc PARENT_SCOPE)
  set(KAVRILO_HELPER_INC ${generated}/kavrilo_helper_table.inc PARENT_SCOPE)
  set(KAVRILO_VERSION_SCRIPT ${generated}/libkavrilo.map PARENT_SCOPE)
  set(KAVRILO_EXPORT_COUNT ${dll_count} PARENT_SCOPE)
  set(KAVRILO_SO_EXPORT_COUNT ${so_count} PARENT_SCOPE)
endfunction()
