# The mingw-w64 toolchain for programs that link Qt's DLLs (the Windows build of the core and its
# tests). Unlike the static Win32 pieces, these link the toolchain's C++ runtime as DLLs too
# (libstdc++-6.dll, libgcc_s_seh-1.dll, libwinpthread-1.dll): Qt's DLLs link it that way, and one
# runtime shared by Qt and our code is the only safe mix for exceptions, allocations and std types
# crossing the DLL boundary.
#
# ORLIMO_MINGW_PREFIX names the prefix that scripts/build-qt-mingw installed Qt, QCoro and LibYAML
# into; packages there are found like the toolchain's own.
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64.cmake)
set(CMAKE_EXE_LINKER_FLAGS_INIT "")
# Objects full of templates (Qt, coroutines, JSON) pass PE/COFF's limit of 32k sections.
set(CMAKE_CXX_FLAGS_INIT "-Wa,-mbig-obj")

list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ORLIMO_MINGW_PREFIX)
if(NOT ORLIMO_MINGW_PREFIX AND DEFINED ENV{ORLIMO_MINGW_PREFIX})
  set(ORLIMO_MINGW_PREFIX $ENV{ORLIMO_MINGW_PREFIX})
endif()
if(ORLIMO_MINGW_PREFIX)
  # A path already under a find root is not re-rooted, so the prefix is searched as it stands.
  list(PREPEND CMAKE_FIND_ROOT_PATH ${ORLIMO_MINGW_PREFIX})
  list(PREPEND CMAKE_PREFIX_PATH ${ORLIMO_MINGW_PREFIX})
endif()
