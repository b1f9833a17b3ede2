# QCoro for a cross build that has its headers only (scripts/build-qt-mingw installs this file and
# the headers of Debian's qcoro-qt6-dev into the prefix): the archive serves no source package of
# QCoro to build its compiled awaiters (timers, devices, replies, processes) from. The core uses
# only its header-only parts: Task, waitFor, and the signal and future awaiters.
include(CMakeFindDependencyMacro)
find_dependency(Qt6 COMPONENTS Core Network)

if(NOT TARGET QCoro6::Coro)
  get_filename_component(_qcoro_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
  add_library(QCoro6::Coro INTERFACE IMPORTED)
  set_target_properties(QCoro6::Coro PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${_qcoro_prefix}/include/qcoro6;${_qcoro_prefix}/include/qcoro6/qcoro;${_qcoro_prefix}/include/qcoro6/QCoro"
    INTERFACE_COMPILE_FEATURES cxx_std_20
    # No compiled library to import symbols from.
    INTERFACE_COMPILE_DEFINITIONS "QCOROCORE_STATIC_DEFINE;QCORONETWORK_STATIC_DEFINE")
  add_library(QCoro6::Core INTERFACE IMPORTED)
  set_target_properties(QCoro6::Core PROPERTIES INTERFACE_LINK_LIBRARIES "QCoro6::Coro;Qt6::Core")
  add_library(QCoro6::Network INTERFACE IMPORTED)
  set_target_properties(QCoro6::Network PROPERTIES INTERFACE_LINK_LIBRARIES "QCoro6::Core;Qt6::Network")
  unset(_qcoro_prefix)
endif()

foreach(_qcoro_component ${QCoro6_FIND_COMPONENTS})
  if(_qcoro_component STREQUAL "Core" OR _qcoro_component STREQUAL "Network")
    set(QCoro6_${_qcoro_component}_FOUND TRUE)
  else()
    set(QCoro6_${_qcoro_component}_FOUND FALSE)
    if(QCoro6_FIND_REQUIRED_${_qcoro_component})
      set(QCoro6_FOUND FALSE)
      set(QCoro6_NOT_FOUND_MESSAGE "QCoro6 ${_qcoro_component}: only QCoro's headers are here (Core and Network)")
    endif()
  endif()
endforeach()
