# Helpers that keep the layer rules of the source tree in one place.
#
#   cx_module(<target> TIER <0|1|2> [OWN_PCH] [DEPS <targets>...] [SOURCES <extra>...])
#
# builds a static library from every .cpp of the current folder (not of
# sub-folders). Tier 0 and tier 1 modules never see Qt: they do not link it,
# so an include of a Qt header there fails to compile. Tier 2 modules link
# Qt Widgets and may depend on anything below them. At the end of the
# configuration every module's links are checked: none may reach a higher
# tier, and none may close a cycle. OWN_PCH gives the module a precompiled
# header of its own, for modules compiled with options that change predefined
# macros (optimisation or math flags, a library's -D or -pthread), which
# would make the compiler refuse the shared one for every file.

set(CX_WARNINGS -Wall -Wextra -Wpedantic -Wno-unused-parameter -Wno-missing-field-initializers)
# Tests carry line tables only in the optimised build with debug information:
# backtraces and sanitizer reports keep their files and lines, and a test file
# compiles in about half the time. The program and its libraries keep full
# debug information; a Debug build gives the tests full information too.
set(CX_TEST_DEBUG_OPTIONS $<$<CONFIG:RelWithDebInfo>:-g1>)

# Precompiled headers: the standard library headers nearly every file
# includes, Qt's widget headers in the Qt targets and GoogleTest in the
# tests. Each kind of target (plain library, Qt library, test, Qt test) shares
# one precompiled header, built once by a small owner target with the same
# compiler options, instead of parsing those headers again for every file.
# Off: -DCX_PRECOMPILED_HEADERS=OFF (e.g. to check that every file includes
# what it uses).
option(CX_PRECOMPILED_HEADERS "Precompile the heavy common headers" ON)
set(CX_PCH_STD <algorithm> <array> <chrono> <cmath> <cstdint> <cstring> <filesystem> <functional> <map>
    <memory> <mutex> <optional> <span> <string> <string_view> <utility> <vector>)
set(CX_PCH_QT <QtCore/QString> <QtGui/QImage> <QtGui/QPainter> <QtWidgets/QApplication> <QtWidgets/QWidget>)
set(CX_PCH_TEST <gtest/gtest.h> <gmock/gmock.h>)

# The owner of one shared precompiled header: a library (its objects are
# position-independent code like every module's) or an executable (like
# every test), compiled with the options of the targets that reuse it.
function(_cx_pch_owner owner kind)
  if(TARGET ${owner})
    return()
  endif()
  set(_src ${CMAKE_BINARY_DIR}/generated/pch/${owner}.cpp)
  if(NOT EXISTS ${_src})
    file(WRITE ${_src} "// Builds the shared precompiled header.\n")
  endif()
  if(kind MATCHES "test")
    set(_main ${CMAKE_BINARY_DIR}/generated/pch/${owner}_main.cpp)
    if(NOT EXISTS ${_main})
      file(WRITE ${_main} "int main() { return 0; }\n")
    endif()
    add_executable(${owner} ${_src} ${_main})
    target_link_libraries(${owner} PRIVATE GTest::gtest GTest::gmock Threads::Threads)
    set(_headers ${CX_PCH_STD} ${CX_PCH_TEST})
  else()
    add_library(${owner} STATIC ${_src})
    target_link_libraries(${owner} PRIVATE Threads::Threads)
    set(_headers ${CX_PCH_STD})
  endif()
  if(kind MATCHES "qt")
    target_link_libraries(${owner} PRIVATE Qt6::Widgets Qt6::Gui Qt6::Core)
    list(APPEND _headers ${CX_PCH_QT})
  endif()
  target_compile_options(${owner} PRIVATE ${CX_WARNINGS})
  if(kind MATCHES "test")
    target_compile_options(${owner} PRIVATE ${CX_TEST_DEBUG_OPTIONS})
  endif()
  target_precompile_headers(${owner} PRIVATE ${_headers})
  set_target_properties(${owner} PROPERTIES EXCLUDE_FROM_ALL ON)
endfunction()

# Gives target the shared precompiled header of its kind: lib, qt_lib, test
# or qt_test.
function(cx_use_precompiled_headers target kind)
  if(CX_PRECOMPILED_HEADERS)
    _cx_pch_owner(cx_pch_${kind} ${kind})
    target_precompile_headers(${target} REUSE_FROM cx_pch_${kind})
  endif()
endfunction()

function(cx_module target)
  cmake_parse_arguments(M "OWN_PCH" "TIER" "DEPS;SOURCES" ${ARGN})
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
    if(_srcs AND M_OWN_PCH AND CX_PRECOMPILED_HEADERS)
      target_precompile_headers(${target} PRIVATE ${CX_PCH_STD} ${CX_PCH_QT})
    elseif(_srcs)
      cx_use_precompiled_headers(${target} qt_lib)
    endif()
  else()
    if(_srcs AND M_OWN_PCH AND CX_PRECOMPILED_HEADERS)
      target_precompile_headers(${target} PRIVATE ${CX_PCH_STD})
    elseif(_srcs)
      cx_use_precompiled_headers(${target} lib)
    endif()
    # Guard: a Qt target sneaking in through DEPS breaks the layering.
    foreach(d ${M_DEPS})
      if(d MATCHES "^Qt6::")
        message(FATAL_ERROR "${target} is tier ${M_TIER} and must not link ${d}")
      endif()
    endforeach()
  endif()
  set_property(TARGET ${target} PROPERTY CX_TIER ${M_TIER})
  set_property(TARGET ${target} PROPERTY CX_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  set_property(TARGET ${target} PROPERTY CX_SCANNED_SOURCES ${_srcs})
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

# The includes of one module below tier 2: no Qt header, and no header of a
# folder whose module stands on a higher tier (a header belongs to the module
# of the deepest folder above it that holds one). The sources and the headers
# beside them are read; a fault stops the configuration with the file, the
# include and the rule.
function(_cx_check_module_includes target)
  get_target_property(_tier ${target} CX_TIER)
  if(_tier GREATER_EQUAL 2)
    return()
  endif()
  get_target_property(_srcs ${target} CX_SCANNED_SOURCES)
  if(NOT _srcs)
    return()
  endif()
  set(_folders "")
  foreach(_s IN LISTS _srcs)
    get_filename_component(_d ${_s} DIRECTORY)
    list(APPEND _folders ${_d})
  endforeach()
  list(REMOVE_DUPLICATES _folders)
  set(_files ${_srcs})
  foreach(_d IN LISTS _folders)
    file(GLOB _headers ${_d}/*.h)
    list(APPEND _files ${_headers})
  endforeach()
  list(REMOVE_DUPLICATES _files)
  foreach(_f IN LISTS _files)
    file(RELATIVE_PATH _rel ${PROJECT_SOURCE_DIR} ${_f})
    file(STRINGS ${_f} _lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(_line IN LISTS _lines)
      if(_line MATCHES "include[ \t]*<(Q[A-Za-z0-9_]*|Qt[A-Za-z0-9]+/[^>]*|q[a-z0-9_]+\\.h)>")
        message(FATAL_ERROR "${_rel} includes <${CMAKE_MATCH_1}>, a Qt header, in ${target} "
                            "(tier ${_tier}): tier 0 and tier 1 code never includes Qt")
      endif()
      if(NOT _line MATCHES "include[ \t]*\"([^\"]+)\"")
        continue()
      endif()
      set(_included ${CMAKE_MATCH_1})
      get_filename_component(_dir ${_included} DIRECTORY)
      while(_dir)
        string(MAKE_C_IDENTIFIER "${_dir}" _id)
        get_property(_owner GLOBAL PROPERTY CX_FOLDER_MODULE_${_id})
        if(_owner)
          get_target_property(_owner_tier ${_owner} CX_TIER)
          if(_owner_tier GREATER _tier)
            message(FATAL_ERROR "${_rel} includes \"${_included}\" of ${_owner} (tier ${_owner_tier}) "
                                "in ${target} (tier ${_tier}): a library may include only headers "
                                "of its own or a lower tier")
          endif()
          break()
        endif()
        get_filename_component(_dir ${_dir} DIRECTORY)
      endwhile()
    endforeach()
  endforeach()
endfunction()

# Runs once every folder has been read: a module may link only modules of its
# own tier or a lower one, and the modules' links form no cycle; a module
# below tier 2 includes no Qt header and no header of a higher tier's folder.
# Any such fault stops the configuration with the link or include that breaks
# the rule.
function(cx_check_module_links)
  get_property(_modules GLOBAL PROPERTY CX_MODULES)
  foreach(_m IN LISTS _modules)
    get_target_property(_dir ${_m} CX_DIR)
    file(RELATIVE_PATH _rel ${PROJECT_SOURCE_DIR} ${_dir})
    string(MAKE_C_IDENTIFIER "${_rel}" _id)
    get_property(_owner GLOBAL PROPERTY CX_FOLDER_MODULE_${_id})
    if(NOT _owner)
      set_property(GLOBAL PROPERTY CX_FOLDER_MODULE_${_id} ${_m})
    endif()
  endforeach()
  foreach(_m IN LISTS _modules)
    _cx_check_module_includes(${_m})
  endforeach()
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
# registered test by test with CTest (or, with CX_TESTS_BY_SUITE, suite by
# suite). QT tests get a main that creates the QApplication; every test runs
# on Qt's offscreen platform.
set(_CX_TARGETS_DIR ${CMAKE_CURRENT_LIST_DIR})
# Whether the compile requirements of Qt reach target: through what it
# links, and what those pass on to their users, not through a link alone.
function(_cx_reaches_qt target out)
  set(_todo ${target})
  set(_seen "")
  set(_found FALSE)
  while(_todo AND NOT _found)
    list(POP_FRONT _todo _t)
    if(_t IN_LIST _seen)
      continue()
    endif()
    list(APPEND _seen ${_t})
    set(_links "")
    if(_t STREQUAL target)
      get_target_property(_links ${_t} LINK_LIBRARIES)
    endif()
    get_target_property(_iface ${_t} INTERFACE_LINK_LIBRARIES)
    list(APPEND _links ${_iface})
    foreach(_l IN LISTS _links)
      if(_l MATCHES "^Qt6::")
        set(_found TRUE)
      elseif(_l AND NOT _l MATCHES "[$<>]" AND TARGET ${_l})
        list(APPEND _todo ${_l})
      endif()
    endforeach()
  endwhile()
  set(${out} ${_found} PARENT_SCOPE)
endfunction()

function(_cx_test_pch name)
  _cx_reaches_qt(${name} _qt)
  if(_qt)
    _cx_pch_owner(cx_pch_qt_test qt_test)
    target_precompile_headers(${name} REUSE_FROM cx_pch_qt_test)
  else()
    target_precompile_headers(${name} REUSE_FROM cx_pch_test)
  endif()
endfunction()

function(cx_test name)
  cmake_parse_arguments(T "QT" "LABEL;TIMEOUT" "DEPS;SOURCES" ${ARGN})
  file(GLOB _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  list(APPEND _srcs ${T_SOURCES})
  add_executable(${name} ${_srcs})
  # Beside the program, so that the data folder is found the same way.
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CX_BIN_DIR})
  target_compile_options(${name} PRIVATE ${CX_WARNINGS} ${CX_TEST_DEBUG_OPTIONS})
  target_link_libraries(${name} PRIVATE cx_test_support GTest::gtest GTest::gmock ${T_DEPS})
  if(T_QT)
    target_link_libraries(${name} PRIVATE cx_test_qt_main)
  else()
    target_link_libraries(${name} PRIVATE cx_test_main)
  endif()
  if(T_QT)
    cx_use_precompiled_headers(${name} qt_test)
  elseif(CX_PRECOMPILED_HEADERS)
    # A test may reach Qt through what it links (a tier 2 module) without a
    # Qt main: Qt's compile options (-fPIC among them) then apply to its files
    # and a header precompiled without them is refused (clang stops, gcc
    # reads the header as text). Which header it takes is decided once every
    # target is known.
    _cx_pch_owner(cx_pch_test test)
    # (Arguments of a deferred call are expanded when it runs: the name is
    # put in now.)
    cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]] CALL _cx_test_pch [[${name}]])")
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
  if(CX_TESTS_BY_SUITE)
    _cx_discover_test_suites(${name} ${T_LABEL} ${T_TIMEOUT} ${_discovery_timeout} "QT_QPA_PLATFORM=offscreen")
  else()
    gtest_discover_tests(${name}
      WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
      DISCOVERY_TIMEOUT ${_discovery_timeout}
      PROPERTIES LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT} ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endif()
endfunction()

# One CTest test per GoogleTest suite of target instead of one per case (see
# cmake/GTestSuites.cmake), found once the program is linked.
function(_cx_discover_test_suites target label case_timeout discovery_timeout environment)
  set(_tests_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  set(_include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake)
  add_custom_command(TARGET ${target} POST_BUILD
    BYPRODUCTS ${_tests_file}
    COMMAND ${CMAKE_COMMAND}
            -D TEST_TARGET=${target}
            -D TEST_EXECUTABLE=$<TARGET_FILE:${target}>
            -D TEST_WORKING_DIR=${CMAKE_BINARY_DIR}
            -D TEST_LABELS=${label}
            -D TEST_CASE_TIMEOUT=${case_timeout}
            -D TEST_DISCOVERY_TIMEOUT=${discovery_timeout}
            -D TEST_ENVIRONMENT=${environment}
            -D CTEST_FILE=${_tests_file}
            -P ${_CX_TARGETS_DIR}/GTestSuites.cmake
    VERBATIM)
  file(WRITE ${_include_file}
    "if(EXISTS \"${_tests_file}\")\n"
    "  include(\"${_tests_file}\")\n"
    "else()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_include_file})
endfunction()
