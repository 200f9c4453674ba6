# The launcher's install rules and the packages CPack makes from them (`cpack --preset release`):
#   DEB  veldrin_<version>_<arch>.deb for Debian and its derivatives, installed under /usr:
#        lib/veldrin/veldrin (the launcher folder; read-only to the player), games/veldrin (a link
#        to it), the desktop entry, the icons, the software centre's metainfo, copyright, changelog
#   TGZ  veldrin-<version>-linux-<arch>.tar.gz, a portable copy: the launcher and its copyright in
#        one folder that the player unpacks anywhere in the home (it then updates itself)
include_guard(GLOBAL)

set(LAUNCHER_PACKAGE_NAME veldrin)
set(pkg ${LAUNCHER_PACKAGE_NAME})
set(pkgdir ${CMAKE_BINARY_DIR}/packaging)

# Files made from templates: the metainfo and the changelog; the changelog and the manual page are
# compressed with gzip -n (no name or time inside).
configure_file(${CMAKE_SOURCE_DIR}/packaging/${LAUNCHER_DESKTOP_ID}.metainfo.xml.in
  ${pkgdir}/${LAUNCHER_DESKTOP_ID}.metainfo.xml @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in ${pkgdir}/changelog @ONLY)
add_custom_command(OUTPUT ${pkgdir}/changelog.gz
  COMMAND gzip -9n -c ${pkgdir}/changelog > ${pkgdir}/changelog.gz
  DEPENDS ${pkgdir}/changelog VERBATIM)
file(CREATE_LINK ../lib/${pkg}/${pkg} ${pkgdir}/${pkg} SYMBOLIC)
# What the packages need besides the launcher itself: `cmake --build --target package_files`.
add_custom_command(OUTPUT ${pkgdir}/${pkg}.6.gz
  COMMAND gzip -9n -c ${CMAKE_SOURCE_DIR}/packaging/${pkg}.6 > ${pkgdir}/${pkg}.6.gz
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/${pkg}.6 VERBATIM)
add_custom_target(package_files DEPENDS launcher ${pkgdir}/changelog.gz ${pkgdir}/${pkg}.6.gz)

# The Debian package's files (component "system", relative to /usr).
install(PROGRAMS $<TARGET_FILE:launcher> DESTINATION lib/${pkg} RENAME ${pkg} COMPONENT system)
install(FILES ${pkgdir}/${pkg} DESTINATION games COMPONENT system)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/${LAUNCHER_DESKTOP_ID}.desktop DESTINATION share/applications COMPONENT system)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/packaging/icons/ DESTINATION share/icons/hicolor COMPONENT system)
install(FILES ${pkgdir}/${LAUNCHER_DESKTOP_ID}.metainfo.xml DESTINATION share/metainfo COMPONENT system)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright ${pkgdir}/changelog.gz DESTINATION share/doc/${pkg}
  COMPONENT system)
install(FILES ${pkgdir}/${pkg}.6.gz DESTINATION share/man/man6 COMPONENT system)

# The portable archive's files (component "portable", in its one folder).
install(PROGRAMS $<TARGET_FILE:launcher> DESTINATION . RENAME ${pkg} COMPONENT portable)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright DESTINATION . COMPONENT portable)

set(CPACK_PACKAGE_NAME ${pkg})
set(CPACK_PACKAGE_VERSION ${LAUNCHER_APP_VERSION})
set(CPACK_PACKAGE_VENDOR "Veldrin launcher team")
set(CPACK_PACKAGE_CONTACT "Veldrin launcher team <launcher@example.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "launcher of the game Veldrin")
set(CPACK_PACKAGE_DESCRIPTION "The launcher of Veldrin keeps the game's files up to date and
starts the game: downloads with progress, pause and resume and an optional
speed limit, repair of damaged files, the game's news in ten languages.")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://example.com/veldrin")
set(CPACK_STRIP_FILES OFF)  # the release launcher is linked stripped (and signed after that)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_GENERATOR DEB TGZ)
# Each generator takes its own component (see PackageGenerator.cmake).
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_SOURCE_DIR}/cmake/PackageGenerator.cmake)
set(CPACK_LAUNCHER_BUILD_DIR ${CMAKE_BINARY_DIR})

set(CPACK_DEBIAN_PACKAGE_NAME ${pkg})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries from the executable (dpkg-shlibdeps); the video's decoder and the folder opener are
# loaded or started at run time.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "gstreamer1.0-libav, xdg-utils")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

execute_process(COMMAND uname -m OUTPUT_VARIABLE machine OUTPUT_STRIP_TRAILING_WHITESPACE)
set(CPACK_LAUNCHER_ARCHIVE_NAME ${pkg}-${LAUNCHER_APP_VERSION}-linux-${machine})
include(CPack)
