# Read by CPack for each generator: the Debian package installs the system layout (component
# "system"), the portable archive the launcher's own folder (component "portable").
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_INSTALL_CMAKE_PROJECTS "${CPACK_LAUNCHER_BUILD_DIR};launcher;system;/")
elseif(CPACK_GENERATOR STREQUAL "TGZ")
  set(CPACK_INSTALL_CMAKE_PROJECTS "${CPACK_LAUNCHER_BUILD_DIR};launcher;portable;/")
  set(CPACK_PACKAGE_FILE_NAME "${CPACK_LAUNCHER_ARCHIVE_NAME}")
endif()
