# Helpers that keep the layer rules of the source tree in one place.
#
#   cx_module(<target> TIER <0|1|2> [DEPS <targets>...] [SOURCES <extra>...])
#
# builds a static library from every .cpp of the current folder (not of
# sub-folders). Tier 0 and tier 1 modules never see Qt: they do not link it,
# so an include of a Qt header there fails to compile. Tier 2 modules link
# Qt Widgets and may depend on anything below them. At the end of the
# configuration every module's links are checked: none may reach a higher
# tier, and none may close a cycle.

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
  set_property(GLOBAL APPEND PROPERTY CX_MODULES ${target})
endfunction()

# The libraries a module links that are modules themselves, whichever way the
# link was added (cx_module's DEPS or a later target_link_libraries).
function(_cx_module_links target out)
  get_target_property(_type ${target} TYPE)
  set(_all "")
  if(NOT _type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(_direct ${target} LINK_LIBRARIES)
    if(_direct)
      list(APPEND _all ${_direct})
    endif()
  endif()
  get_target_property(_iface ${target} INTERFACE_LINK_LIBRARIES)
  if(_iface)
    list(APPEND _all ${_iface})
  endif()
  get_property(_modules GLOBAL PROPERTY CX_MODULES)
  set(_links "")
  foreach(_l IN LISTS _all)
    if(_l IN_LIST _modules AND NOT _l STREQUAL target)
      list(APPEND _links ${_l})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES _links)
  set(${out} ${_links} PARENT_SCOPE)
endfunction()

# Depth-first walk for a link cycle through start; path is the chain so far.
function(_cx_find_cycle node path)
  _cx_module_links(${node} _links)
  foreach(_next IN LISTS _links)
    if(_next IN_LIST path)
      list(APPEND path ${_next})
      list(JOIN path " -> " _chain)
      message(FATAL_ERROR "Link cycle between libraries: ${_chain}")
    endif()
    get_property(_done GLOBAL PROPERTY CX_ACYCLIC)
    if(NOT _next IN_LIST _done)
      set(_deeper ${path})
      list(APPEND _deeper ${_next})
      _cx_find_cycle(${_next} "${_deeper}")
    endif()
  endforeach()
  set_property(GLOBAL APPEND PROPERTY CX_ACYCLIC ${node})
endfunction()

# Runs once every folder has been read: a module may link only modules of its
# own tier or a lower one, and the modules' links form no cycle. Either fault
# stops the configuration with the link that breaks the rule.
function(cx_check_module_links)
  get_property(_modules GLOBAL PROPERTY CX_MODULES)
  foreach(_m IN LISTS _modules)
    get_target_property(_tier ${_m} CX_TIER)
    _cx_module_links(${_m} _links)
    foreach(_d IN LISTS _links)
      get_target_property(_dtier ${_d} CX_TIER)
      if(_dtier GREATER _tier)
        message(FATAL_ERROR "${_m} (tier ${_tier}) links ${_d} (tier ${_dtier}): "
                            "a library may link only libraries of its own or a lower tier")
      endif()
    endforeach()
  endforeach()
  set_property(GLOBAL PROPERTY CX_ACYCLIC "")
  foreach(_m IN LISTS _modules)
    get_property(_done GLOBAL PROPERTY CX_ACYCLIC)
    if(NOT _m IN_LIST _done)
      _cx_find_cycle(${_m} "${_m}")
    endif()
  endforeach()
endfunction()

# The check runs at the end of the folder that includes this file (the top
# level), after every module and link exists.
cmake_language(DEFER CALL cx_check_module_links)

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
