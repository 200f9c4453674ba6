# The launcher executable: process entry, the GTK/WebKit shell and the embedded page.
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1 gtk+-3.0)
file(GLOB SHELL_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/shell/*.cpp)
list(FILTER SHELL_SOURCES EXCLUDE REGEX "(embedded_page|dock_progress)\\.cpp$")
# The dock's progress on the session bus (GIO), shared with its test.
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
add_library(dock_progress STATIC ${CMAKE_SOURCE_DIR}/src/shell/dock_progress.cpp)
target_link_libraries(dock_progress PUBLIC host_core PkgConfig::GIO)
add_executable(launcher ${CMAKE_SOURCE_DIR}/src/main.cpp ${SHELL_SOURCES})
target_link_libraries(launcher PRIVATE host_core embedded_page dock_progress PkgConfig::WEBKIT)
# The application's id on the desktop (desktop file, icons, window class, dock entry).
target_compile_definitions(launcher PRIVATE "LAUNCHER_DESKTOP_ID=\"${LAUNCHER_DESKTOP_ID}\"")
# Release executables carry no symbol table (stripped before they are signed).
target_link_options(launcher PRIVATE $<$<CONFIG:Release>:-s>)
if(LAUNCHER_TEST_BUILD)
  target_compile_definitions(launcher PRIVATE LAUNCHER_TEST_BUILD)
endif()
include(${CMAKE_SOURCE_DIR}/cmake/SignLauncher.cmake)
sign_launcher(launcher)

# The same launcher under another version name, which the demo's update store offers: its own
# built-in configuration text is linked before host_core's, everything else is shared.
set(LAUNCHER_DEMO_NEXT_VERSION "" CACHE STRING "version name of the launcher_next executable (empty: no such target)")
if(LAUNCHER_DEMO_NEXT_VERSION)
  block()
    set(LAUNCHER_APP_VERSION "${LAUNCHER_DEMO_NEXT_VERSION}")
    configure_file(${CMAKE_SOURCE_DIR}/src/app/config_builtin.hpp.in
      ${CMAKE_BINARY_DIR}/generated-next/app/config_builtin.hpp @ONLY)
  endblock()
  add_executable(launcher_next ${CMAKE_SOURCE_DIR}/src/main.cpp ${SHELL_SOURCES}
    ${CMAKE_SOURCE_DIR}/src/app/config_builtin.cpp)
  target_include_directories(launcher_next BEFORE PRIVATE ${CMAKE_BINARY_DIR}/generated-next)
  target_link_libraries(launcher_next PRIVATE host_core embedded_page dock_progress PkgConfig::WEBKIT)
  target_compile_definitions(launcher_next PRIVATE "LAUNCHER_DESKTOP_ID=\"${LAUNCHER_DESKTOP_ID}\"")
  target_link_options(launcher_next PRIVATE $<$<CONFIG:Release>:-s>)
  if(LAUNCHER_TEST_BUILD)
    target_compile_definitions(launcher_next PRIVATE LAUNCHER_TEST_BUILD)
  endif()
  sign_launcher(launcher_next)
endif()

if(BUILD_TESTING AND LAUNCHER_TEST_BUILD)
  # The real window, driven under Xvfb. Only one launcher may run per user at a time, so these
  # tests never run in parallel with each other.
  # Window tests of the page live beside window_test.cpp as page_*_test.cpp, one file per panel.
  file(GLOB PAGE_WINDOW_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/shell/page_*_test.cpp)
  add_executable(window_tests ${CMAKE_SOURCE_DIR}/tests/shell/window_test.cpp ${PAGE_WINDOW_TESTS} ${CMAKE_SOURCE_DIR}/tests/shell/webdriver.cpp
    ${CMAKE_SOURCE_DIR}/tests/shell/page_driver.cpp ${CMAKE_SOURCE_DIR}/tests/shell/x_display.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/temp_dir.cpp ${CMAKE_SOURCE_DIR}/tests/support/child_process_posix.cpp ${CMAKE_SOURCE_DIR}/tests/support/child_process_common.cpp)
  target_include_directories(window_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  # The first frame is read from the X display itself, as a player would see it.
  pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
  target_link_libraries(window_tests PRIVATE host_core PkgConfig::X11 GTest::gtest GTest::gtest_main)
  target_compile_definitions(window_tests PRIVATE "LAUNCHER_BINARY=\"$<TARGET_FILE:launcher>\"")
  add_dependencies(window_tests launcher)
  set_target_properties(window_tests PROPERTIES CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/tests/shell/with-display)
  gtest_discover_tests(window_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120 RESOURCE_LOCK launcher_instance LABELS window)

  # The demo scenario end to end through the real window, with its own label (e2e).
  add_executable(e2e_tests ${CMAKE_SOURCE_DIR}/tests/shell/e2e_journey_test.cpp ${CMAKE_SOURCE_DIR}/tests/shell/page_driver.cpp
    ${CMAKE_SOURCE_DIR}/tests/shell/webdriver.cpp ${CMAKE_SOURCE_DIR}/tests/shell/x_display.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/temp_dir.cpp ${CMAKE_SOURCE_DIR}/tests/support/child_process_posix.cpp ${CMAKE_SOURCE_DIR}/tests/support/child_process_common.cpp)
  target_include_directories(e2e_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(e2e_tests PRIVATE host_core content_server_lib usage_receiver_lib publish_manifest_lib
    GTest::gtest GTest::gtest_main PkgConfig::X11)
  target_compile_definitions(e2e_tests PRIVATE "LAUNCHER_BINARY=\"$<TARGET_FILE:launcher>\""
    "FAKE_GAME_PATH=\"$<TARGET_FILE:fake_game>\"" "DEMO_DIR=\"${CMAKE_SOURCE_DIR}/tools/demo\"" "USAGE_ENDPOINT=\"${LAUNCHER_USAGE_ENDPOINT_A}\"")
  add_dependencies(e2e_tests launcher fake_game)
  set_target_properties(e2e_tests PROPERTIES CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/tests/shell/with-display)
  if(LAUNCHER_USAGE_ENDPOINT_A MATCHES "^http://127\\.0\\.0\\.1:[0-9]+$")
    gtest_discover_tests(e2e_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 RESOURCE_LOCK launcher_instance LABELS e2e)
  else()
    message(STATUS "e2e_tests need LAUNCHER_USAGE_ENDPOINT_A=http://127.0.0.1:PORT (the test, asan and tsan presets set it); not registered")
  endif()
endif()

if(BUILD_TESTING)
  # The dock's progress signal, on a session bus the test starts, during a real update run.
  add_executable(dock_tests ${CMAKE_SOURCE_DIR}/tests/shell/dock_progress_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/temp_dir.cpp ${CMAKE_SOURCE_DIR}/tests/support/child_process_posix.cpp ${CMAKE_SOURCE_DIR}/tests/support/child_process_common.cpp)
  target_include_directories(dock_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(dock_tests PRIVATE dock_progress content_server_lib publish_manifest_lib GTest::gtest
    GTest::gtest_main)
  gtest_discover_tests(dock_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
endif()

option(LAUNCHER_PACKAGE_TEST "test the packages in LAUNCHER_PACKAGE_DIR (the test preset sets it)" OFF)
if(BUILD_TESTING AND LAUNCHER_PACKAGE_TEST)
  # The Debian package of the release preset (`make package`; `make test` makes it first): linted,
  # validated, unpacked and its launcher run under Xvfb from a read-only folder. It shows a window
  # and holds the show-window port while it runs, as the window tests do.
  set(LAUNCHER_PACKAGE_DIR "${CMAKE_SOURCE_DIR}/build/release/package" CACHE PATH
    "folder of the packages that the package test checks")
  add_executable(package_tests ${CMAKE_SOURCE_DIR}/tests/shell/package_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/shell/x_display.cpp ${CMAKE_SOURCE_DIR}/tests/support/temp_dir.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/child_process_posix.cpp ${CMAKE_SOURCE_DIR}/tests/support/child_process_common.cpp)
  target_include_directories(package_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
  target_link_libraries(package_tests PRIVATE PkgConfig::X11 GTest::gtest GTest::gtest_main)
  target_compile_definitions(package_tests PRIVATE "LAUNCHER_PACKAGE_DIR=\"${LAUNCHER_PACKAGE_DIR}\"")
  add_test(NAME Package.LintsInstallsAndRunsFromAReadOnlyFolder
    COMMAND ${CMAKE_SOURCE_DIR}/tests/shell/with-display $<TARGET_FILE:package_tests>)
  set_tests_properties(Package.LintsInstallsAndRunsFromAReadOnlyFolder PROPERTIES TIMEOUT 300
    RESOURCE_LOCK launcher_instance LABELS "window;package")
endif()
