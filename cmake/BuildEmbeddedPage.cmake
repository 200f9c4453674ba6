# Runs in script mode (cmake -P) as the build step of the embedded page:
#   1. installs the page's npm packages when node_modules is missing or older than the lock file,
#   2. builds the page into DIST (the build directory's own copy, so builds with other page
#      settings never embed each other's page),
#   3. writes an assembler file that pulls every dist file in with .incbin, and a C++ table that
#      names each file with its path and MIME type.
# Inputs: PAGE_DIR (frontend/), DIST, NPM, OUT_ASM, OUT_CPP. Set SKIP_NPM=ON to embed DIST as it is.
# The page's build settings (LAUNCHER_USAGE_*) reach the page build as environment variables.
cmake_minimum_required(VERSION 3.25)

foreach(var PAGE_DIR DIST OUT_ASM OUT_CPP)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "BuildEmbeddedPage.cmake: ${var} is not set")
  endif()
endforeach()
set(dist "${DIST}")

if(NOT SKIP_NPM)
  if(NOT EXISTS "${PAGE_DIR}/node_modules/.package-lock.json"
     OR "${PAGE_DIR}/package-lock.json" IS_NEWER_THAN "${PAGE_DIR}/node_modules/.package-lock.json")
    message(STATUS "Installing the page's npm packages (npm ci)")
    execute_process(COMMAND "${NPM}" ci --no-audit --no-fund --loglevel=error
      WORKING_DIRECTORY "${PAGE_DIR}" COMMAND_ERROR_IS_FATAL ANY)
  endif()
  foreach(var LAUNCHER_USAGE_ENDPOINT_A LAUNCHER_USAGE_APP_ID_A LAUNCHER_USAGE_ENDPOINT_B LAUNCHER_USAGE_APP_ID_B)
    if(DEFINED ${var})
      set(ENV{${var}} "${${var}}")
    endif()
  endforeach()
  execute_process(COMMAND "${NPM}" run --silent build -- --logLevel warn --outDir "${dist}" --emptyOutDir
    WORKING_DIRECTORY "${PAGE_DIR}" COMMAND_ERROR_IS_FATAL ANY)
endif()

if(NOT EXISTS "${dist}/index.html" OR NOT EXISTS "${dist}/js/app.bundle.js")
  message(FATAL_ERROR "the page build left no ${dist}/index.html or js/app.bundle.js")
endif()

function(mime_type_of file out)
  get_filename_component(name "${file}" NAME)
  string(TOLOWER "${name}" name)
  set(ext "")
  if(name MATCHES "\\.([a-z0-9]+)$")
    set(ext "${CMAKE_MATCH_1}")
  endif()
  # Pairs of extension and type; the types hold ';', so they are not a CMake list.
  set(types "html=text/html; charset=utf-8|js=text/javascript; charset=utf-8|css=text/css|\
json=application/json|png=image/png|jpg=image/jpeg|jpeg=image/jpeg|svg=image/svg+xml|\
webp=image/webp|ico=image/x-icon|woff2=font/woff2|woff=font/woff|ttf=font/ttf|otf=font/otf|\
mp4=video/mp4|ogg=audio/ogg|mp3=audio/mpeg|")
  set(result "application/octet-stream")
  if(ext AND types MATCHES "(^|\\|)${ext}=([^|]*)\\|")
    set(result "${CMAKE_MATCH_2}")
  endif()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

# Text inside a double-quoted string of the assembler or of C++.
function(quoted text out)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${dist}" "${dist}/*")
list(SORT files)  # byte order, as findEmbeddedFile's binary search expects
list(LENGTH files count)

set(asm "/* Generated from the built page by cmake/BuildEmbeddedPage.cmake: do not edit. */
#define CONCAT2(a, b) a##b
#define CONCAT(a, b) CONCAT2(a, b)
#define SYMBOL(name) CONCAT(__USER_LABEL_PREFIX__, name)
#if defined(__ELF__)
    .section .rodata.launcher_page,\"a\",@progbits
#else
    .section .rdata,\"dr\"
#endif
")
set(decls "")
set(rows "")
set(index 0)
foreach(file IN LISTS files)
  set(sym "launcher_page_file_${index}")
  quoted("${dist}/${file}" incbin_path)
  string(APPEND asm "
    .balign 16
    .globl SYMBOL(${sym})
    .globl SYMBOL(${sym}_end)
SYMBOL(${sym}):
    .incbin ${incbin_path}
SYMBOL(${sym}_end):
    .byte 0
")
  mime_type_of("${file}" mime)
  quoted("/${file}" path_literal)
  string(APPEND decls "extern const char ${sym}[];\nextern const char ${sym}_end[];\n")
  string(APPEND rows "        {${path_literal}, \"${mime}\", bytes(${sym}, ${sym}_end)},\n")
  math(EXPR index "${index} + 1")
endforeach()
string(APPEND asm "
#if defined(__ELF__)
    .section .note.GNU-stack,\"\",@progbits
#endif
")

set(cpp "// Generated from the built page by cmake/BuildEmbeddedPage.cmake: do not edit.
#include <array>
#include <cstddef>

#include \"shell/embedded_page.hpp\"

extern \"C\" {
${decls}}

namespace {

std::string_view bytes(const char* begin, const char* end) {
    return {begin, static_cast<std::size_t>(end - begin)};
}

}  // namespace

std::span<const EmbeddedFile> embeddedPageFiles() {
    static const std::array<EmbeddedFile, ${count}> files{{
${rows}    }};
    return files;
}
")

# Always written: the outputs must be newer than the page sources, and the .incbin contents may
# have changed even when the file list did not.
file(WRITE "${OUT_ASM}" "${asm}")
file(WRITE "${OUT_CPP}" "${cpp}")
message(STATUS "Embedded ${count} page files")
