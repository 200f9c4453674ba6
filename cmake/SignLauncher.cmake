# Code signing of the launcher executable and the trust anchors of the self-update's signature check.
#
#   include(cmake/SignLauncher.cmake)   # once host_core exists
#   sign_launcher(launcher)             # after the launcher target
#
# With LAUNCHER_SIGN on, the launcher is signed right after linking by tools/sign_executable with
# LAUNCHER_SIGNING_CERT / LAUNCHER_SIGNING_KEY (and LAUNCHER_SIGNING_CHAIN). An update is accepted
# only from the same signer subject, chained to the system's trust store or, when
# LAUNCHER_SIGNING_CA_BUNDLE names a PEM file, to the CAs of that file alone.
include_guard(GLOBAL)

set(LAUNCHER_SIGNING_CA_BUNDLE "" CACHE FILEPATH
  "PEM file of the CAs that launcher update signers must chain to (empty: the system's trust store)")
option(LAUNCHER_SIGN "sign the launcher after linking (LAUNCHER_SIGNING_CERT, LAUNCHER_SIGNING_KEY)" OFF)
set(LAUNCHER_SIGNING_CERT "" CACHE FILEPATH "code-signing certificate (PEM) for the launcher")
set(LAUNCHER_SIGNING_KEY "" CACHE FILEPATH "private key (PEM) of LAUNCHER_SIGNING_CERT")
set(LAUNCHER_SIGNING_CHAIN "" CACHE FILEPATH "intermediate certificates (PEM) carried in the signature (optional)")

# Only the signature check sees the setting, so changing it rebuilds one file.
set_source_files_properties(${PROJECT_SOURCE_DIR}/src/platform/signature_posix.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/signature_windows.cpp
  DIRECTORY ${PROJECT_SOURCE_DIR}
  PROPERTIES COMPILE_DEFINITIONS "LAUNCHER_SIGNING_CA_BUNDLE=\"${LAUNCHER_SIGNING_CA_BUNDLE}\"")

function(sign_launcher target)
  if(NOT LAUNCHER_SIGN)
    return()
  endif()
  if(WIN32)
    message(WARNING "LAUNCHER_SIGN: sign Windows executables with the system's signing tool")
    return()
  endif()
  if(NOT LAUNCHER_SIGNING_CERT OR NOT LAUNCHER_SIGNING_KEY)
    message(FATAL_ERROR "LAUNCHER_SIGN needs LAUNCHER_SIGNING_CERT and LAUNCHER_SIGNING_KEY")
  endif()
  set(chain)
  if(LAUNCHER_SIGNING_CHAIN)
    set(chain --chain ${LAUNCHER_SIGNING_CHAIN})
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND $<TARGET_FILE:sign_executable> --cert ${LAUNCHER_SIGNING_CERT} --key ${LAUNCHER_SIGNING_KEY} ${chain}
            $<TARGET_FILE:${target}>
    COMMENT "Signing ${target}"
    VERBATIM)
  add_dependencies(${target} sign_executable)
endfunction()
