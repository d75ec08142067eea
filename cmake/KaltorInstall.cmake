# The deliverables as a host sees them: versioned shared libraries, a target
# that builds just those, and (with KALTOR_INSTALL) the install rules with a
# CMake package (find_package(Kaltor) giving Kaltor::<library>) and the
# pkg-config file kaltor64.pc.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The five deliverables; those not built yet are skipped.
set(KALTOR_DELIVERABLES Kaltor64 Tarnel64 Zephane64 Ferrow Ondrel_Brannox)
set(kaltor_libraries)
foreach(lib IN LISTS KALTOR_DELIVERABLES)
  if(TARGET ${lib})
    list(APPEND kaltor_libraries ${lib})
  endif()
endforeach()

# `cmake --build <dir> --target KaltorLibraries` builds the deliverables and
# nothing else (no tests, benchmarks or samples).
add_custom_target(KaltorLibraries)
if(kaltor_libraries)
  add_dependencies(KaltorLibraries ${kaltor_libraries})
endif()

# The headers go into a folder of their own, so that Math/ and the other
# header names do not mix with the prefix's other headers.
set(KALTOR_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/Kaltor)

foreach(lib IN LISTS kaltor_libraries)
  # The names the installed package gives, also for a parent project that
  # builds the kit with add_subdirectory.
  add_library(Kaltor::${lib} ALIAS ${lib})
  # Installed, each library looks in its own folder first: libFerrow opens
  # libOndrel_Brannox by name, and finds it beside itself with no
  # LD_LIBRARY_PATH.
  set_target_properties(${lib} PROPERTIES
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR}
    INSTALL_RPATH "$ORIGIN")

  # What a library hands its users inside this build (include folders of the
  # tree, the internal libraries it links) stays in this build; installed, a
  # library hands over the installed public headers only. A host of the C
  # interface needs nothing else: every dependency is linked inside.
  foreach(property INTERFACE_INCLUDE_DIRECTORIES INTERFACE_LINK_LIBRARIES)
    get_target_property(items ${lib} ${property})
    if(NOT items)
      continue()
    endif()
    set(wrapped)
    foreach(item IN LISTS items)
      if(item MATCHES "^\\$<(BUILD|INSTALL)_INTERFACE:" OR item IN_LIST kaltor_libraries)
        list(APPEND wrapped "${item}")
      else()
        list(APPEND wrapped "$<BUILD_INTERFACE:${item}>")
      endif()
    endforeach()
    set_property(TARGET ${lib} PROPERTY ${property} "${wrapped}")
  endforeach()
  set_property(TARGET ${lib} APPEND PROPERTY INTERFACE_INCLUDE_DIRECTORIES
    "$<INSTALL_INTERFACE:${KALTOR_INSTALL_INCLUDEDIR}>")
endforeach()

if(NOT KALTOR_INSTALL OR NOT kaltor_libraries)
  return()
endif()

install(TARGETS ${kaltor_libraries}
  EXPORT KaltorTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/
  DESTINATION ${KALTOR_INSTALL_INCLUDEDIR}
  FILES_MATCHING PATTERN "*.h" PATTERN "*.hpp")

set(KALTOR_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Kaltor)
install(EXPORT KaltorTargets
  NAMESPACE Kaltor::
  DESTINATION ${KALTOR_INSTALL_CMAKEDIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/KaltorConfig.cmake.in
  ${PROJECT_BINARY_DIR}/KaltorConfig.cmake
  INSTALL_DESTINATION ${KALTOR_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/KaltorConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/KaltorConfig.cmake
  ${PROJECT_BINARY_DIR}/KaltorConfigVersion.cmake
  DESTINATION ${KALTOR_INSTALL_CMAKEDIR})

# kaltor64.pc finds its prefix from its own place (${pcfiledir}), so the
# package can be installed with any --prefix or moved afterwards.
set(KALTOR_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH KALTOR_PC_PREFIX_FROM_PCFILEDIR
  /${KALTOR_PKGCONFIG_DIR} /)
string(REGEX REPLACE "/$" "" KALTOR_PC_PREFIX_FROM_PCFILEDIR "${KALTOR_PC_PREFIX_FROM_PCFILEDIR}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/kaltor64.pc.in ${PROJECT_BINARY_DIR}/kaltor64.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/kaltor64.pc DESTINATION ${KALTOR_PKGCONFIG_DIR})
