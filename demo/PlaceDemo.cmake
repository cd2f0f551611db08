# Run by the querbit_demo target (cmake -P). Makes DEMO_DB from DEMO_SQL and
# copies DEFAULT_INI to TARGET_INI, each only when the target file is absent.
# Both are written to a temporary file first and renamed into place, so an
# interrupted build never leaves a half-made database or settings file.
foreach(var SQLITE3 DEMO_SQL DEMO_DB DEFAULT_INI TARGET_INI)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "PlaceDemo.cmake needs -D${var}=...")
  endif()
endforeach()

get_filename_component(out_dir "${DEMO_DB}" DIRECTORY)
file(MAKE_DIRECTORY "${out_dir}")

if(NOT EXISTS "${DEMO_DB}")
  set(partial "${DEMO_DB}.partial")
  file(REMOVE "${partial}" "${partial}-journal")
  string(TIMESTAMP started "%s")
  execute_process(
    COMMAND "${SQLITE3}" -bail -batch "${partial}"
    INPUT_FILE "${DEMO_SQL}"
    RESULT_VARIABLE result
    OUTPUT_QUIET
    ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    file(REMOVE "${partial}" "${partial}-journal")
    message(FATAL_ERROR "Building the demo database from ${DEMO_SQL} failed (${result}): ${errors}")
  endif()
  file(RENAME "${partial}" "${DEMO_DB}")
  string(TIMESTAMP finished "%s")
  math(EXPR seconds "${finished} - ${started}")
  file(SIZE "${DEMO_DB}" size)
  math(EXPR megabytes "${size} / 1048576")
  message(STATUS "Made ${DEMO_DB} (${megabytes} MB) in about ${seconds} s")
endif()

if(NOT EXISTS "${TARGET_INI}")
  set(partial "${TARGET_INI}.partial")
  configure_file("${DEFAULT_INI}" "${partial}" COPYONLY)
  file(RENAME "${partial}" "${TARGET_INI}")
  message(STATUS "Placed the default settings file ${TARGET_INI}")
endif()
