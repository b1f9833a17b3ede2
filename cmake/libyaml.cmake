# LibYAML 0.2.5 or later as the target orlimo_libyaml: its CMake package where it was built with
# CMake (the Windows prefix of scripts/build-qt-mingw, vcpkg's libyaml), else pkg-config's
# yaml-0.1 (Debian's libyaml-dev). A cross build never falls back to the build machine's library.
find_package(yaml 0.2.5 CONFIG QUIET)
add_library(orlimo_libyaml INTERFACE)
if(TARGET yaml)
  target_link_libraries(orlimo_libyaml INTERFACE yaml)
elseif(CMAKE_CROSSCOMPILING)
  message(FATAL_ERROR "LibYAML for ${CMAKE_SYSTEM_NAME} was not found: put the prefix holding its "
                      "CMake package (lib/cmake/yaml/yamlConfig.cmake) on CMAKE_PREFIX_PATH")
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(LIBYAML REQUIRED IMPORTED_TARGET yaml-0.1>=0.2.5)
  target_link_libraries(orlimo_libyaml INTERFACE PkgConfig::LIBYAML)
endif()
