# The app's QML module "Orlimo", built into orlimo_app: the root (MyApp.qml), the home page
# (pages/), the tabs (widgets/) and the shared look (theme/). The program and the UI tests link its
# static plugin (orlimo_appplugin) and import it with Q_IMPORT_QML_PLUGIN(OrlimoPlugin).
# QML files are picked up by folder, so a new tab or component needs no change here.
find_package(Qt6 6.4 REQUIRED COMPONENTS Gui Qml Quick QuickControls2)

file(GLOB_RECURSE ORLIMO_QML_FILES CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
  ${CMAKE_CURRENT_SOURCE_DIR}/*.qml)
set_source_files_properties(theme/OrlimoTheme.qml PROPERTIES QT_QML_SINGLETON_TYPE TRUE)

qt_add_qml_module(orlimo_app
  URI Orlimo
  VERSION 1.0
  RESOURCE_PREFIX /
  QML_FILES ${ORLIMO_QML_FILES}
  OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/qml/Orlimo
  DEPENDENCIES QtQuick
  NO_PLUGIN_OPTIONAL)

# Basic is the one Controls style the theme is made for; the configuration pins it for every
# file that imports QtQuick.Controls. The icon font travels inside the program.
qt_add_resources(orlimo_app orlimo_ui_resources
  PREFIX /
  BASE ${CMAKE_CURRENT_SOURCE_DIR}
  FILES ${CMAKE_CURRENT_SOURCE_DIR}/qtquickcontrols2.conf)
qt_add_resources(orlimo_app orlimo_icon_font
  PREFIX /fonts
  BASE ${CMAKE_SOURCE_DIR}/assets/fonts
  FILES ${CMAKE_SOURCE_DIR}/assets/fonts/MaterialIcons-Regular.ttf)

target_link_libraries(orlimo_app PUBLIC Qt6::Gui Qt6::Qml Qt6::Quick Qt6::QuickControls2)
# The generated type registration includes the QML items' headers by their bare names.
target_include_directories(orlimo_app PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/theme ${CMAKE_CURRENT_SOURCE_DIR}/widgets
  ${CMAKE_CURRENT_SOURCE_DIR}/desktop/qr_scan)
