# Helpers that keep the layer rules of the source tree in one place.
#
#   cx_module(<target> TIER <0|1|2> [DEPS <targets>...] [SOURCES <extra>...])
#
# builds a static library from every .cpp of the current folder (not of
# sub-folders). Tier 0 and tier 1 modules never see Qt: they do not link it,
# so an include of a Qt header there fails to compile. Tier 2 modules link
# Qt Widgets and may depend on anything below them.

set(CX_WARNINGS -Wall -Wextra -Wpedantic -Wno-unused-parameter -Wno-missing-field-initializers)

function(cx_module target)
  cmake_parse_arguments(M "" "TIER" "DEPS;SOURCES" ${ARGN})
  file(GLOB _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(APPEND _srcs ${M_SOURCES})
  if(_srcs)
    add_library(${target} STATIC ${_srcs})
    set(_vis PUBLIC)
  else()
    add_library(${target} INTERFACE)
    set(_vis INTERFACE)
  endif()
  target_include_directories(${target} ${_vis} ${PROJECT_SOURCE_DIR})
  if(_srcs)
    target_compile_options(${target} PRIVATE ${CX_WARNINGS})
  endif()
  target_link_libraries(${target} ${_vis} Threads::Threads ${M_DEPS})
  if(M_TIER GREATER_EQUAL 2)
    target_link_libraries(${target} ${_vis} Qt6::Widgets Qt6::Gui Qt6::Core)
    set_target_properties(${target} PROPERTIES AUTOMOC ON)
  else()
    # Guard: a Qt target sneaking in through DEPS breaks the layering.
    foreach(d ${M_DEPS})
      if(d MATCHES "^Qt6::")
        message(FATAL_ERROR "${target} is tier ${M_TIER} and must not link ${d}")
      endif()
    endforeach()
  endif()
  set_property(TARGET ${target} PROPERTY CX_TIER ${M_TIER})
endfunction()

#   cx_test(<name> [QT] LABEL <unit|ui|e2e> DEPS <targets>... [SOURCES <files>...])
#
# one GoogleTest executable from every *_test.cpp of the current folder,
# registered test by test with CTest. QT tests get a main that creates the
# QApplication; every test runs on Qt's offscreen platform.
function(cx_test name)
  cmake_parse_arguments(T "QT" "LABEL;TIMEOUT" "DEPS;SOURCES" ${ARGN})
  file(GLOB _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  list(APPEND _srcs ${T_SOURCES})
  add_executable(${name} ${_srcs})
  # Beside the program, so that the data folder is found the same way.
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CX_BIN_DIR})
  target_compile_options(${name} PRIVATE ${CX_WARNINGS})
  target_link_libraries(${name} PRIVATE cx_test_support GTest::gtest GTest::gmock ${T_DEPS})
  if(T_QT)
    target_link_libraries(${name} PRIVATE cx_test_qt_main)
  else()
    target_link_libraries(${name} PRIVATE cx_test_main)
  endif()
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set(_discovery_timeout 60)
  if(CX_SANITIZE)
    # The sanitizers make every test several times slower.
    math(EXPR T_TIMEOUT "${T_TIMEOUT} * 4")
    set(_discovery_timeout 240)
  endif()
  # Paths the tests need reach them through compiled-in defaults of the test
  # mains (tests/support); only one variable can pass through discovery.
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    DISCOVERY_TIMEOUT ${_discovery_timeout}
    PROPERTIES LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT} ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
