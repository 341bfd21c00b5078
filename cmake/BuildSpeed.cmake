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
#   cache has not seen is compiled once, not preprocessed first to look it up.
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
