# The Win32 side of the program orlimo_cloud.exe: the runner's pieces in this folder and the
# program's resources (icon 101, manifest, version information). Included by the Windows build of
# the program and by the mingw-w64 test build (win32/), so both compile the same list.
#
#   include(${CMAKE_SOURCE_DIR}/runner/win/windows_program.cmake)
#   orlimo_make_windows_program(<program target>)

file(GLOB ORLIMO_WIN32_RUNNER_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
set(ORLIMO_WIN32_RESOURCE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/orlimo_cloud.rc)
set(ORLIMO_WIN32_MANIFEST ${CMAKE_CURRENT_LIST_DIR}/orlimo_cloud.exe.manifest)
# What the Win32 pieces (here and in app/platform/win) call into.
set(ORLIMO_WIN32_SYSTEM_LIBRARIES iphlpapi ws2_32 dwmapi shcore ole32 shell32 advapi32 user32 wtsapi32)

get_filename_component(_orlimo_assets ${CMAKE_CURRENT_LIST_DIR}/../../assets ABSOLUTE)
# The resource script finds the icon (images/tray.ico) in the assets and its own files beside it.
set_source_files_properties(${ORLIMO_WIN32_RESOURCE_SCRIPT} PROPERTIES
  INCLUDE_DIRECTORIES "${CMAKE_CURRENT_LIST_DIR};${_orlimo_assets}"
  OBJECT_DEPENDS "${ORLIMO_WIN32_MANIFEST};${_orlimo_assets}/images/tray.ico")
# MSVC's linker writes the manifest itself from the .manifest source (a second manifest resource
# would clash with it); GNU linkers take it from the resource script.
if(NOT MSVC)
  set_property(SOURCE ${ORLIMO_WIN32_RESOURCE_SCRIPT} APPEND PROPERTY COMPILE_DEFINITIONS ORLIMO_EMBED_MANIFEST)
endif()

# Makes `target` the Windows GUI program orlimo_cloud.exe with the runner's pieces and resources.
function(orlimo_make_windows_program target)
  target_sources(${target} PRIVATE ${ORLIMO_WIN32_RUNNER_SOURCES} ${ORLIMO_WIN32_RESOURCE_SCRIPT})
  if(MSVC)
    target_sources(${target} PRIVATE ${ORLIMO_WIN32_MANIFEST})
  endif()
  set_target_properties(${target} PROPERTIES WIN32_EXECUTABLE ON OUTPUT_NAME orlimo_cloud)
  target_compile_definitions(${target} PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
  target_link_libraries(${target} PRIVATE ${ORLIMO_WIN32_SYSTEM_LIBRARIES})
endfunction()
