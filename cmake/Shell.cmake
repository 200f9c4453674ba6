# The launcher executable: process entry, the GTK/WebKit shell and the embedded page.
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1 gtk+-3.0)
file(GLOB SHELL_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/shell/*.cpp)
list(FILTER SHELL_SOURCES EXCLUDE REGEX "embedded_page\\.cpp$")
add_executable(launcher ${CMAKE_SOURCE_DIR}/src/main.cpp ${SHELL_SOURCES})
target_link_libraries(launcher PRIVATE host_core embedded_page PkgConfig::WEBKIT)
if(LAUNCHER_TEST_BUILD)
  target_compile_definitions(launcher PRIVATE LAUNCHER_TEST_BUILD)
endif()
