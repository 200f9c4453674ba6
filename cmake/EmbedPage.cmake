# The page (frontend/) built by npm and compiled into the static library `embedded_page`
# (header: src/shell/embedded_page.hpp). The page is rebuilt whenever one of its sources, its
# package files or its Vite config changes; its files are pulled into the object file with
# .incbin, so megabytes of media cost no compile time.
#
# Option LAUNCHER_PAGE_PREBUILT: embed frontend/dist as it is, without running npm (e.g. for a
# cross build that gets dist from elsewhere).
option(LAUNCHER_PAGE_PREBUILT "embed frontend/dist as it is, without running npm" OFF)

enable_language(ASM)

cmake_path(GET CMAKE_CURRENT_LIST_DIR PARENT_PATH _page_root)
set(LAUNCHER_PAGE_DIR "${_page_root}/frontend")
set(_page_generated "${CMAKE_BINARY_DIR}/generated/shell")
# Each build directory builds its own page (the page settings below differ between presets).
if(LAUNCHER_PAGE_PREBUILT)
  set(_page_dist "${LAUNCHER_PAGE_DIR}/dist")
else()
  set(_page_dist "${_page_generated}/page")
endif()
set(_page_asm "${_page_generated}/embedded_page_data.S")
set(_page_table "${_page_generated}/embedded_page_table.cpp")
file(MAKE_DIRECTORY "${_page_generated}")

file(GLOB_RECURSE _page_sources CONFIGURE_DEPENDS
  "${LAUNCHER_PAGE_DIR}/src/*" "${LAUNCHER_PAGE_DIR}/public/*" "${LAUNCHER_PAGE_DIR}/build/*")
list(FILTER _page_sources EXCLUDE REGEX "\\.test\\.[jt]sx?$")
file(GLOB _page_config CONFIGURE_DEPENDS "${LAUNCHER_PAGE_DIR}/vite.config.*")
list(APPEND _page_sources ${_page_config}
  "${LAUNCHER_PAGE_DIR}/index.html"
  "${LAUNCHER_PAGE_DIR}/package.json"
  "${LAUNCHER_PAGE_DIR}/package-lock.json")

# The list itself is a dependency too, so that removing or renaming a file rebuilds the page
# (the glob is checked on every build; this file is rewritten only when the list changes).
list(JOIN _page_sources "\n" _page_source_list)
file(CONFIGURE OUTPUT "${_page_generated}/page_sources.txt" CONTENT "${_page_source_list}\n" @ONLY)
list(APPEND _page_sources "${_page_generated}/page_sources.txt")

# The two analytics endpoints (scheme, host and optional port; the page appends
# "/usage/batchpush?df=form&appId=<id>") and their application ids, built into the page.
set(LAUNCHER_USAGE_ENDPOINT_A "https://usage.veldrin.example" CACHE STRING "analytics endpoint A of the page")
set(LAUNCHER_USAGE_APP_ID_A "100001" CACHE STRING "application id of analytics endpoint A")
set(LAUNCHER_USAGE_ENDPOINT_B "https://usage-global.veldrin.example:8443" CACHE STRING "analytics endpoint B of the page")
set(LAUNCHER_USAGE_APP_ID_B "100002" CACHE STRING "application id of analytics endpoint B")
set(_page_settings LAUNCHER_USAGE_ENDPOINT_A LAUNCHER_USAGE_APP_ID_A LAUNCHER_USAGE_ENDPOINT_B LAUNCHER_USAGE_APP_ID_B)
set(_page_settings_args "")
set(_page_settings_text "")
foreach(var ${_page_settings})
  list(APPEND _page_settings_args "-D${var}=${${var}}")
  string(APPEND _page_settings_text "${var}=${${var}}\n")
endforeach()
# Rewritten only when a setting changes, so that a change rebuilds the page.
file(CONFIGURE OUTPUT "${_page_generated}/page_settings.txt" CONTENT "${_page_settings_text}" @ONLY)
list(APPEND _page_sources "${_page_generated}/page_settings.txt")

if(LAUNCHER_PAGE_PREBUILT)
  set(_page_npm_args -DSKIP_NPM=ON)
else()
  find_program(LAUNCHER_NPM npm REQUIRED)
  set(_page_npm_args "-DNPM=${LAUNCHER_NPM}")
endif()

add_custom_command(
  OUTPUT "${_page_asm}" "${_page_table}"
  COMMAND "${CMAKE_COMMAND}" "-DPAGE_DIR=${LAUNCHER_PAGE_DIR}" "-DDIST=${_page_dist}" ${_page_npm_args} ${_page_settings_args}
          "-DOUT_ASM=${_page_asm}" "-DOUT_CPP=${_page_table}"
          -P "${CMAKE_CURRENT_LIST_DIR}/BuildEmbeddedPage.cmake"
  DEPENDS ${_page_sources} "${CMAKE_CURRENT_LIST_DIR}/BuildEmbeddedPage.cmake"
  COMMENT "Building the page and embedding it"
  VERBATIM)

add_library(embedded_page STATIC
  "${_page_root}/src/shell/embedded_page.cpp" "${_page_asm}" "${_page_table}")
target_include_directories(embedded_page PUBLIC "${_page_root}/src")
target_compile_features(embedded_page PUBLIC cxx_std_23)

if(BUILD_TESTING)
  find_package(GTest REQUIRED)
  include(GoogleTest)
  add_executable(embedded_page_test "${_page_root}/tests/shell/embedded_page_test.cpp")
  target_link_libraries(embedded_page_test PRIVATE embedded_page GTest::gtest_main)
  target_compile_definitions(embedded_page_test PRIVATE "LAUNCHER_PAGE_DIST=\"${_page_dist}\"")
  gtest_discover_tests(embedded_page_test DISCOVERY_TIMEOUT 60)

  # The page's own tests (Vitest + jsdom). node_modules is in place once embedded_page is built.
  if(NOT LAUNCHER_PAGE_PREBUILT)
    add_test(NAME frontend.vitest COMMAND "${LAUNCHER_NPM}" test --silent
      WORKING_DIRECTORY "${LAUNCHER_PAGE_DIR}")
    set_tests_properties(frontend.vitest PROPERTIES TIMEOUT 300 LABELS frontend)
  endif()
endif()
