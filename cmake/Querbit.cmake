# Declarative helpers: one call per library, executable or test.
#
#   querbit_module(NAME [QT] SOURCES ... [DEPENDS ...])
#     A static library for one folder. QT turns on moc/uic/rcc for it.
#   querbit_test(NAME [QT] SOURCES ... DEPENDS ... [LABELS label])
#     A GoogleTest executable registered with CTest test by test. QT gives it
#     a main() that creates a QApplication (tests/support/QtTestMain.cpp).

function(querbit_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  # GCC 12 reports false -Wrestrict overlaps inside std::string at -O3
  # (GCC bug 105329); other compilers keep the warning.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
  if(QUERBIT_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

function(querbit_module name)
  cmake_parse_arguments(ARG "QT" "" "SOURCES;DEPENDS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})
  if(ARG_QT)
    set_target_properties(${name} PROPERTIES AUTOMOC ON AUTOUIC ON AUTORCC ON)
  endif()
  querbit_warnings(${name})
endfunction()

function(querbit_test name)
  cmake_parse_arguments(ARG "QT" "" "SOURCES;DEPENDS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPENDS} GTest::gtest GTest::gmock)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  if(ARG_QT)
    # Qt tests get a main() that creates the QApplication.
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
    target_link_libraries(${name} PRIVATE querbit_qt_test_main)
  else()
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  querbit_warnings(${name})
  # Tests run headless and find their fixtures beside the sources.
  # Test discovery flattens list-valued properties, so each test gets one
  # environment variable and its first label; Qt test mains default to the
  # offscreen platform themselves.
  list(GET ARG_LABELS 0 label)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    NO_PRETTY_VALUES
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QUERBIT_FIXTURES=${PROJECT_SOURCE_DIR}/tests/fixtures" LABELS "${label}")
endfunction()

include(GoogleTest)

# Adds each listed subfolder that has a CMakeLists.txt, so folders can be
# filled in one at a time.
macro(querbit_subdirs)
  foreach(dir ${ARGN})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endmacro()
