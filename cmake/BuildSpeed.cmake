# What makes a build quick without changing what it builds: a compiler cache and a fast
# linker, each taken when the machine has it. A build without them is the same build, slower.

option(CLIPDECK_CCACHE "Compile through ccache when it is installed" ON)
option(CLIPDECK_FAST_LINKER "Link with mold or lld when one is installed" ON)

# The cache lives in the user's cache folder (ccache's default, ~/.cache/ccache), so a fresh
# clone in another folder finds what an earlier build of the same sources stored:
# - base_dir makes the paths below the checkout relative, and hash_dir off leaves the build
#   folder out of the hash (debug information then names the folder of the first build);
# - the sloppiness is what ccache asks of precompiled headers: it cannot see the macros a
#   source defines before them, and a header made in this build is always newer than it;
# - depend mode keys a result on the compiler's own list of included files, so a source the
#   cache has not seen is compiled once, not preprocessed first to look it up;
# - a precompiled header counts by the checksum file beside it, not by its bytes, which name
#   the checkout it was made in (cmake/pch/CMakeLists.txt).
# The settings ride on the launcher's command line, so every way of running the build
# (scripts, an editor, ninja by hand) shares the cache on the same terms.
if(CLIPDECK_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  find_program(CLIPDECK_CCACHE_PROGRAM ccache)
  if(CLIPDECK_CCACHE_PROGRAM)
    set(launcher
      env
      "CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}"
      CCACHE_NOHASHDIR=1
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      CCACHE_PCH_EXTSUM=1
      CCACHE_DEPEND=1
      ${CLIPDECK_CCACHE_PROGRAM})
    set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
    message(STATUS "Compiler cache: ${CLIPDECK_CCACHE_PROGRAM}")
  endif()
endif()

# The sanitizer builds link over a hundred test programs with full debug information; the
# default linker spends minutes on what mold or lld does in seconds.
if(CLIPDECK_FAST_LINKER)
  include(CheckLinkerFlag)
  foreach(linker mold lld)
    check_linker_flag(CXX "-fuse-ld=${linker}" CLIPDECK_LINKER_${linker})
    if(CLIPDECK_LINKER_${linker})
      add_link_options("-fuse-ld=${linker}")
      message(STATUS "Linker: ${linker}")
      break()
    endif()
  endforeach()
endif()

# Every target defined in dir and the folders below it.
function(_clipdeck_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _clipdeck_targets_below(${sub} below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Qt's meta-object compiler runs for a target only where it has work: a target whose sources
# (and the headers beside them of the same name, where it would look too) declare no
# Q_OBJECT, Q_GADGET or Q_NAMESPACE and include no ".moc" file has it turned off. Each
# target it runs for costs a scan, a file of predefined macros and one more compilation,
# and most test programs have nothing for it. A class it should have seen fails to link,
# so a wrong guess is never silent. Called once, after all targets are defined.
function(clipdeck_moc_only_where_needed)
  _clipdeck_targets_below(${PROJECT_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    get_target_property(automoc ${target} AUTOMOC)
    get_target_property(imported ${target} IMPORTED)
    if(NOT automoc OR imported)
      continue()
    endif()
    get_target_property(dir ${target} SOURCE_DIR)
    get_target_property(sources ${target} SOURCES)
    set(needs_moc FALSE)
    foreach(source IN LISTS sources)
      if(source MATCHES "^\\$<" OR NOT source MATCHES "\\.(cpp|h)$")
        continue()
      endif()
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${dir} OUTPUT_VARIABLE path)
      cmake_path(REPLACE_EXTENSION path LAST_ONLY .h OUTPUT_VARIABLE header)
      foreach(file IN ITEMS ${path} ${header})
        if(EXISTS ${file})
          file(STRINGS ${file} hits REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE|#include \"[^\"]*\\.moc\"" LIMIT_COUNT 1)
          if(hits)
            set(needs_moc TRUE)
            break()
          endif()
        endif()
      endforeach()
      if(needs_moc)
        break()
      endif()
    endforeach()
    if(NOT needs_moc)
      set_target_properties(${target} PROPERTIES AUTOMOC OFF)
    endif()
  endforeach()
endfunction()

# A test program's own code is not what the sanitizers guard, yet optimizing it was most of the
# sanitizer builds' compile time: GoogleTest's macros under AddressSanitizer take three times as
# long at -O1 as at -O0. CLIPDECK_TEST_OPTIMIZATION (scripts/test sets -O0) goes on the compile
# of every program that links GoogleTest and of the precompiled header those programs share;
# the libraries they test, and the tests' support libraries, keep the build's own flags.
set(CLIPDECK_TEST_OPTIMIZATION "" CACHE STRING
  "Optimization flag for the sources of the test programs alone (for example -O0); empty: the build's own")

function(clipdeck_test_optimization)
  if(NOT CLIPDECK_TEST_OPTIMIZATION OR NOT TARGET GTest::gtest)
    return()
  endif()
  _clipdeck_targets_below(${PROJECT_SOURCE_DIR} targets)
  foreach(target IN LISTS targets ITEMS pch_test pch_widget_test)
    if(NOT TARGET ${target})
      continue()
    endif()
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "EXECUTABLE")
      continue()
    endif()
    _clipdeck_sees_library(${target} GTest::gtest uses_gtest)
    if(uses_gtest)
      target_compile_options(${target} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:${CLIPDECK_TEST_OPTIMIZATION}>")
    endif()
  endforeach()
endfunction()
