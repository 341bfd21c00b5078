# Precompiled headers for the headers nearly every source includes: Qt, the standard library
# and, in the test programs, GoogleTest. Parsing them is most of the compile time of a small
# source, and the sanitizer builds compile hundreds of those.
#
# A precompiled header serves only compilations with the same code-generation settings, and
# libraries (-fPIC) and programs (-fPIE) differ there; so each kind of target shares the
# header of one anchor target of its kind instead of making its own:
#   library / widget library     the libraries, by whether they use Qt Widgets
#   test / widget test           the programs that link GoogleTest, likewise
# Other programs (the application's main, tools, fuzz replays) have a few sources each and
# compile them as they are. Clang checks every use against the settings the header was made
# with and stops on a mismatch, so a wrong pairing fails the build, never changes its code.

# They pay only with Clang, whose precompiled header of Qt is some 30 MB read as needed. GCC
# writes 160 MB and more for the same headers and every source loads all of it: measured
# here, a parallel sanitizer build took two thirds longer with them than without.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(pch_default ON)
else()
  set(pch_default OFF)
endif()
option(CLIPDECK_PRECOMPILED_HEADERS "Precompile the common Qt, standard and GoogleTest headers"
  ${pch_default})

set(CLIPDECK_PCH_CORE
  <algorithm> <atomic> <chrono> <cmath> <cstdint> <cstring> <functional> <map> <memory>
  <mutex> <optional> <string> <thread> <vector>
  <QByteArray> <QCoreApplication> <QDir> <QFile> <QFileInfo> <QObject> <QPointer>
  <QString> <QStringList> <QTimer> <QUrl> <QVariant> <QVariantMap>)
set(CLIPDECK_PCH_WIDGETS
  <QAction> <QApplication> <QColor> <QImage> <QKeyEvent> <QLabel> <QMenu> <QMouseEvent>
  <QPainter> <QPushButton> <QWidget>)
set(CLIPDECK_PCH_TEST <gtest/gtest.h>)

# Whether target sees the headers of lib: lib among the libraries it links, or among those
# they pass on to their users (a library's private links add nothing to what it compiles).
function(_clipdeck_sees_library target lib out)
  set(found FALSE)
  set(pending ${target})
  set(seen "")
  while(pending AND NOT found)
    list(POP_FRONT pending current)
    if(current IN_LIST seen OR NOT TARGET ${current})
      continue()
    endif()
    list(APPEND seen ${current})
    if(current STREQUAL target)
      get_target_property(links ${current} LINK_LIBRARIES)
    else()
      get_target_property(links ${current} INTERFACE_LINK_LIBRARIES)
    endif()
    foreach(link IN LISTS links)
      if(link STREQUAL lib)
        set(found TRUE)
      elseif(NOT link MATCHES "^\\$<")
        list(APPEND pending ${link})
      endif()
    endforeach()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# One anchor: a target of the given kind with nothing in it but the headers, made in a folder
# scope of its own (cmake/pch/CMakeLists.txt).
function(_clipdeck_pch_anchor name type)
  cmake_parse_arguments(ARG "" "" "LIBS;HEADERS" ${ARGN})
  set(pch_anchor ${name})
  set(pch_anchor_type ${type})
  set(pch_anchor_libs ${ARG_LIBS})
  set(pch_anchor_headers ${ARG_HEADERS})
  add_subdirectory(${PROJECT_SOURCE_DIR}/cmake/pch ${PROJECT_BINARY_DIR}/pch/${name})
endfunction()

# The users name the header as the compiler driver knows it, which finds the precompiled
# file beside it, so that the compiler cache sees a path it makes relative to the checkout.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(CMAKE_CXX_COMPILE_OPTIONS_USE_PCH -include <PCH_HEADER>)
endif()

# Clang's precompiled file records the times of the headers it was made from and refuses to
# load once one is touched, changed or not; what counts here is what they hold, as for the
# compiler cache (include_file_mtime).
function(_clipdeck_pch_without_timestamp target)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(${target} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:SHELL:-Xclang -fno-pch-timestamp>")
  endif()
endfunction()

# Gives every C++ library and test program of the build the header of its kind. Called once,
# after all targets are defined.
function(clipdeck_precompile_headers)
  if(NOT CLIPDECK_PRECOMPILED_HEADERS)
    return()
  endif()
  _clipdeck_targets_below(${PROJECT_SOURCE_DIR} targets)

  _clipdeck_pch_anchor(pch_library LIBRARY LIBS Qt6::Core HEADERS ${CLIPDECK_PCH_CORE})
  _clipdeck_pch_anchor(pch_widget_library LIBRARY LIBS Qt6::Widgets
    HEADERS ${CLIPDECK_PCH_CORE} ${CLIPDECK_PCH_WIDGETS})
  set(with_tests FALSE)
  if(TARGET GTest::gtest)
    set(with_tests TRUE)
    _clipdeck_pch_anchor(pch_test EXECUTABLE LIBS Qt6::Core GTest::gtest
      HEADERS ${CLIPDECK_PCH_CORE} ${CLIPDECK_PCH_TEST})
    _clipdeck_pch_anchor(pch_widget_test EXECUTABLE LIBS Qt6::Widgets GTest::gtest
      HEADERS ${CLIPDECK_PCH_CORE} ${CLIPDECK_PCH_WIDGETS} ${CLIPDECK_PCH_TEST})
  endif()

  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(sources ${target} SOURCES)
    if(NOT sources MATCHES "\\.cpp(;|$)")
      continue()
    endif()
    # Qt Widgets passes Qt Core on, so a target that sees no Qt Core uses no Qt at all.
    _clipdeck_sees_library(${target} Qt6::Core uses_qt)
    if(NOT uses_qt)
      continue()
    endif()
    _clipdeck_sees_library(${target} Qt6::Widgets uses_widgets)
    set(prefix "")
    if(uses_widgets)
      set(prefix "widget_")
    endif()
    set(anchor "")
    if(type STREQUAL "STATIC_LIBRARY" OR type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "OBJECT_LIBRARY")
      set(anchor pch_${prefix}library)
    elseif(type STREQUAL "EXECUTABLE" AND with_tests)
      _clipdeck_sees_library(${target} GTest::gtest uses_gtest)
      if(uses_gtest)
        set(anchor pch_${prefix}test)
      endif()
    endif()
    if(anchor)
      target_precompile_headers(${target} REUSE_FROM ${anchor})
      _clipdeck_pch_without_timestamp(${target})
    endif()
  endforeach()
endfunction()
