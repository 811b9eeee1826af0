# Whether this build can seal content: the development settings make their own keys; a given
# settings directory may hold only the public halves, as a release build's does.
if(CONCH_DEV_SETTINGS OR (EXISTS ${CONCH_SCRIPT_PRIVATE_KEY_FILE} AND EXISTS ${CONCH_CONFIG_PRIVATE_KEY_FILE}))
  set(CONCH_CAN_SEAL TRUE)
else()
  set(CONCH_CAN_SEAL FALSE)
endif()

# A settings directory made for a shell build alone may lack the private keys: then <target> fails
# only when something asks for it, and says why. Sets <out_var> to whether all <files> exist.
function(_conch_seal_check_keys target out_var)
  foreach(file ${ARGN})
    if(NOT CONCH_DEV_SETTINGS AND NOT EXISTS ${file})
      add_custom_target(${target}
        COMMAND ${CMAKE_COMMAND} -E echo "conch: cannot seal ${target}: ${file} is missing in CONCH_SETTINGS_DIR"
        COMMAND ${CMAKE_COMMAND} -E false
        VERBATIM)
      set(${out_var} FALSE PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out_var} TRUE PARENT_SCOPE)
endfunction()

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
  set(keys ${CONCH_SCRIPT_PRIVATE_KEY_FILE} ${CONCH_SCRIPT_CIPHER_KEY_FILE})
  if(S_VERSION)
    get_filename_component(version ${S_VERSION} ABSOLUTE)
    list(APPEND outputs ${out}/version)
    list(APPEND commands COMMAND conch-seal seal-version --in ${version} --out ${out}/version
                                 --private-key-file ${CONCH_CONFIG_PRIVATE_KEY_FILE})
    list(APPEND scripts ${version})
    list(APPEND keys ${CONCH_CONFIG_PRIVATE_KEY_FILE})
  endif()
  if(NOT outputs)
    message(FATAL_ERROR "conch_seal_package(${S_TARGET}): no .lua scripts below ${src}")
  endif()
  _conch_seal_check_keys(${S_TARGET} present ${keys})
  if(NOT present)
    return()
  endif()
  add_custom_command(
    OUTPUT ${outputs}
    ${commands}
    DEPENDS ${scripts} ${keys} conch-seal
    COMMENT "Sealing ${S_TARGET} into ${out}"
    VERBATIM)
  add_custom_target(${S_TARGET} ALL DEPENDS ${outputs})
endfunction()

# conch_seal_bundle(TARGET <name> SRC <dir> OUT <file>)
# Packs every file below <SRC> into a content bundle and seals it like a script (XXTEA, signature).
function(conch_seal_bundle)
  cmake_parse_arguments(S "" "TARGET;SRC;OUT" "" ${ARGN})
  if(NOT S_TARGET OR NOT S_SRC OR NOT S_OUT)
    message(FATAL_ERROR "conch_seal_bundle needs TARGET, SRC and OUT")
  endif()
  get_filename_component(src ${S_SRC} ABSOLUTE)
  get_filename_component(out ${S_OUT} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_BINARY_DIR})
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${src}/*)
  _conch_seal_check_keys(${S_TARGET} present ${CONCH_SCRIPT_PRIVATE_KEY_FILE} ${CONCH_SCRIPT_CIPHER_KEY_FILE})
  if(NOT present)
    return()
  endif()
  add_custom_command(
    OUTPUT ${out}
    COMMAND conch-seal seal-bundle --in ${src} --out ${out}
            --private-key-file ${CONCH_SCRIPT_PRIVATE_KEY_FILE} --cipher-key-file ${CONCH_SCRIPT_CIPHER_KEY_FILE}
    DEPENDS ${files} ${CONCH_SCRIPT_PRIVATE_KEY_FILE} ${CONCH_SCRIPT_CIPHER_KEY_FILE} conch-seal
    COMMENT "Sealing content bundle ${S_TARGET} into ${out}"
    VERBATIM)
  add_custom_target(${S_TARGET} ALL DEPENDS ${out})
endfunction()
