# conch_seal_package(TARGET <name> SRC <dir> OUT <dir> [VERSION <file>])
# Seals every <SRC>/<path>.lua into <OUT>/lua/<path>.txt (XXTEA under the script key, then the
# script key pair's signature), and, with VERSION, signs <file> into <OUT>/version with the config
# key pair. Keys come from the build settings directory as files; they never appear on a command line.
function(conch_seal_package)
  cmake_parse_arguments(S "" "TARGET;SRC;OUT;VERSION" "" ${ARGN})
  if(NOT S_TARGET OR NOT S_SRC OR NOT S_OUT)
    message(FATAL_ERROR "conch_seal_package needs TARGET, SRC and OUT")
  endif()
  get_filename_component(src ${S_SRC} ABSOLUTE)
  get_filename_component(out ${S_OUT} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_BINARY_DIR})
  file(GLOB_RECURSE scripts CONFIGURE_DEPENDS RELATIVE ${src} ${src}/*.lua)
  set(outputs "")
  foreach(rel ${scripts})
    string(REGEX REPLACE "\\.lua$" ".txt" rel_out ${rel})
    list(APPEND outputs ${out}/lua/${rel_out})
  endforeach()
  list(TRANSFORM scripts PREPEND ${src}/)
  set(commands COMMAND conch-seal seal-scripts --src ${src} --out ${out}/lua
                       --private-key-file ${CONCH_SCRIPT_PRIVATE_KEY_FILE}
                       --cipher-key-file ${CONCH_SCRIPT_CIPHER_KEY_FILE})
  set(inputs ${scripts} ${CONCH_SCRIPT_PRIVATE_KEY_FILE} ${CONCH_SCRIPT_CIPHER_KEY_FILE})
  if(S_VERSION)
    get_filename_component(version ${S_VERSION} ABSOLUTE)
    list(APPEND outputs ${out}/version)
    list(APPEND commands COMMAND conch-seal seal-version --in ${version} --out ${out}/version
                                 --private-key-file ${CONCH_CONFIG_PRIVATE_KEY_FILE})
    list(APPEND inputs ${version} ${CONCH_CONFIG_PRIVATE_KEY_FILE})
  endif()
  if(NOT CONCH_DEV_SETTINGS)
    # A settings directory made for a shell build alone may lack the private keys: fail only when
    # something asks for the sealed package, and say why.
    foreach(input ${CONCH_SCRIPT_PRIVATE_KEY_FILE} ${CONCH_SCRIPT_CIPHER_KEY_FILE} ${CONCH_CONFIG_PRIVATE_KEY_FILE})
      if(NOT EXISTS ${input} AND (S_VERSION OR NOT input STREQUAL CONCH_CONFIG_PRIVATE_KEY_FILE))
        add_custom_target(${S_TARGET}
          COMMAND ${CMAKE_COMMAND} -E echo "conch: cannot seal ${S_TARGET}: ${input} is missing in CONCH_SETTINGS_DIR"
          COMMAND ${CMAKE_COMMAND} -E false
          VERBATIM)
        return()
      endif()
    endforeach()
  endif()
  add_custom_command(
    OUTPUT ${outputs}
    ${commands}
    DEPENDS ${inputs} conch-seal
    COMMENT "Sealing ${S_TARGET} into ${out}"
    VERBATIM)
  add_custom_target(${S_TARGET} ALL DEPENDS ${outputs})
endfunction()
