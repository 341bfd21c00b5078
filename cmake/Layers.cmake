# The layering of the source tree, read by the build (clipdeck_check_library_layers in
# cmake/ClipdeckLibrary.cmake refuses a library that links one above it) and by the include
# rules test (tests/IncludeRulesTest.cpp gets it as a generated header), so that the two never
# disagree.
#
# Each entry is <folder>=<level>: a file may include folders of its own level or lower. A
# folder ending in '/' stands for the folders below it; the longest folder that holds a file
# gives its level. hudkit (-1) and isomedia (-2) stand apart: hudkit on platform/ alone,
# isomedia on nothing, and both may be used from any folder above platform/ (isomedia from
# platform/ too). A new top-level folder needs a place here before any of its files can pass.
set(CLIPDECK_LAYERS
  platform/=0 platform=0
  audio/engine=1 audio/files=2 audio/editor=3
  zip=4 midi=4
  clipdeck=5
  remote=6 effects=6 editor=6
  app=7 app/controls=7 app/windows=7
  hudkit=-1 isomedia=-2)

# Folders that stand on only some of the folders below their level: <folder>=<folders>
# (separated by ','). Their files include nothing else of the program but their own folder.
set(CLIPDECK_STANDS_ON
  zip=platform midi=platform app/controls=platform app/windows=platform)

# The lowest level whose files may include zlib, minizip and libb64 (platform/ may too).
set(CLIPDECK_SYSTEM_LIBRARY_LEVEL 4)
