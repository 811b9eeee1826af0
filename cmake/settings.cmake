# Build settings: values a build must supply (keys, the script key text, hosts, ids), compiled into
# the generated header conch/settings.h of the INTERFACE target conch_settings.
#
# -DCONCH_SETTINGS_DIR=DIR: one file per setting, named as the setting; the value is the file's
# content with trailing white space trimmed. Without it a development settings directory is
# generated in the build directory at build time (fresh key pairs, a random script key).
#
# The private keys (script_private_key, config_private_key: XML RSAKeyValue texts) are read only by
# the sealing steps of the build (conch_seal_package); they never reach the header.

# Settings compiled into conch/settings.h. Later settings: conch_dev_setting(<name> <dev value>).
set(CONCH_SETTING_NAMES script_public_key script_cipher_key config_public_key)

set(CONCH_DEV_SETTINGS_DIR ${CMAKE_BINARY_DIR}/dev-settings)
if(CONCH_SETTINGS_DIR)
  get_filename_component(CONCH_SETTINGS_DIR_ABS ${CONCH_SETTINGS_DIR} ABSOLUTE BASE_DIR ${CMAKE_BINARY_DIR})
  set(CONCH_DEV_SETTINGS OFF)
else()
  set(CONCH_SETTINGS_DIR_ABS ${CONCH_DEV_SETTINGS_DIR})
  set(CONCH_DEV_SETTINGS ON)
  message(STATUS "conch: CONCH_SETTINGS_DIR not given; a development settings directory is generated "
                 "in ${CONCH_DEV_SETTINGS_DIR} (fresh keys; not for release)")
endif()

set(CONCH_SCRIPT_PRIVATE_KEY_FILE ${CONCH_SETTINGS_DIR_ABS}/script_private_key)
set(CONCH_CONFIG_PRIVATE_KEY_FILE ${CONCH_SETTINGS_DIR_ABS}/config_private_key)
set(CONCH_SCRIPT_CIPHER_KEY_FILE ${CONCH_SETTINGS_DIR_ABS}/script_cipher_key)

# A setting whose development value is plain (not a key): written into the development settings
# directory at configure time; a given settings directory must hold the file.
function(conch_dev_setting name value)
  list(APPEND CONCH_SETTING_NAMES ${name})
  set(CONCH_SETTING_NAMES ${CONCH_SETTING_NAMES} PARENT_SCOPE)
  if(CONCH_DEV_SETTINGS)
    file(MAKE_DIRECTORY ${CONCH_DEV_SETTINGS_DIR})
    file(CONFIGURE OUTPUT ${CONCH_DEV_SETTINGS_DIR}/${name} CONTENT "${value}\n")
  endif()
endfunction()

# Add the settings of later Parts here, e.g. conch_dev_setting(account_host "127.0.0.1").
# The chat service's application id (a GUID) and access token (40 lower-case hex digits); the
# development values only serve the in-process chat and the demo's chat server.
conch_dev_setting(chat_app_id "00000000-0000-0000-0000-000000000000")
conch_dev_setting(chat_access_token "0000000000000000000000000000000000000000")

# A setting whose value must match `regex` (CMake syntax) and, unless `length` is 0, have that many
# characters; checked when configuring. The message names the setting and what it must be, never
# the value.
function(conch_checked_setting name value regex length what)
  conch_dev_setting(${name} "${value}")
  set(CONCH_SETTING_NAMES ${CONCH_SETTING_NAMES} PARENT_SCOPE)
  set(file ${CONCH_SETTINGS_DIR_ABS}/${name})
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "conch: setting file ${file} is missing in CONCH_SETTINGS_DIR")
  endif()
  file(READ ${file} content)
  string(REGEX REPLACE "[ \t\r\n]+$" "" content "${content}")
  string(LENGTH "${content}" content_length)
  if(NOT content MATCHES "${regex}" OR (length GREATER 0 AND NOT content_length EQUAL length))
    message(FATAL_ERROR "conch: setting ${name} must be ${what}")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
endfunction()

# The account service: its host (name or address, optionally ":port"; the login goes to
# https://<host>/login.do) and the salt it shares for signing the login form (never logged).
conch_checked_setting(account_host "127.0.0.1" "^[A-Za-z0-9.-]+(:[0-9]+)?$" 0
                      "a host name or address, optionally with :port")
conch_checked_setting(account_salt "conch-development-salt-0000" "^[ -~]+$" 27
                      "27 printable ASCII characters")
# Attribution: the developer key and the app's numeric store id (also what getAppId returns).
conch_checked_setting(apps_flyer_dev_key "0000000000000000000000" "^[A-Za-z0-9]+$" 22 "22 letters and digits")
conch_checked_setting(apple_app_id "0000000000" "^[0-9]+$" 10 "10 decimal digits")
# The rewarded-video ad unit (32 lower-case hex digits).
conch_checked_setting(ad_unit_id "00000000000000000000000000000000" "^[0-9a-f]+$" 32 "32 lower-case hex digits")
# The app's own package identifier (the installed-package check) and its Java helper class.
conch_checked_setting(app_package_id "com.conch.demo" "^[A-Za-z][A-Za-z0-9_]*([.][A-Za-z][A-Za-z0-9_]*)+$" 0
                      "a dotted Java package name")
conch_checked_setting(java_util_class "com.conch.demo.AndroidUtil"
                      "^[A-Za-z][A-Za-z0-9_]*([.][A-Za-z][A-Za-z0-9_]*)+$" 0 "a dotted Java class name")

set(CONCH_SETTINGS_HEADER_DIR ${CMAKE_BINARY_DIR}/generated/settings)
set(CONCH_SETTINGS_HEADER ${CONCH_SETTINGS_HEADER_DIR}/conch/settings.h)

set(setting_files "")
foreach(name ${CONCH_SETTING_NAMES})
  list(APPEND setting_files ${CONCH_SETTINGS_DIR_ABS}/${name})
endforeach()

if(CONCH_DEV_SETTINGS)
  # The tool is named in COMMAND, not DEPENDS: it is built first, but rebuilding it does not make
  # new keys (which would re-seal everything). Deleting the directory does.
  set(dev_outputs ${CONCH_DEV_SETTINGS_DIR}/script_public_key ${CONCH_DEV_SETTINGS_DIR}/script_private_key
                  ${CONCH_DEV_SETTINGS_DIR}/config_public_key ${CONCH_DEV_SETTINGS_DIR}/config_private_key
                  ${CONCH_DEV_SETTINGS_DIR}/script_cipher_key)
  add_custom_command(
    OUTPUT ${dev_outputs}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CONCH_DEV_SETTINGS_DIR}
    COMMAND conch-seal keygen --public-out ${CONCH_DEV_SETTINGS_DIR}/script_public_key
            --private-out ${CONCH_DEV_SETTINGS_DIR}/script_private_key
    COMMAND conch-seal keygen --public-out ${CONCH_DEV_SETTINGS_DIR}/config_public_key
            --private-out ${CONCH_DEV_SETTINGS_DIR}/config_private_key
    COMMAND conch-seal secret --out ${CONCH_DEV_SETTINGS_DIR}/script_cipher_key
    COMMAND ${CMAKE_COMMAND} -E echo "conch: generated a development settings directory in ${CONCH_DEV_SETTINGS_DIR}"
    COMMENT "Generating development settings (keys and script key) in ${CONCH_DEV_SETTINGS_DIR}"
    VERBATIM)
else()
  foreach(file ${setting_files})
    if(NOT EXISTS ${file})
      message(FATAL_ERROR "conch: setting file ${file} is missing in CONCH_SETTINGS_DIR")
    endif()
  endforeach()
endif()

add_custom_command(
  OUTPUT ${CONCH_SETTINGS_HEADER}
  COMMAND ${CMAKE_COMMAND} -DSETTINGS_DIR=${CONCH_SETTINGS_DIR_ABS} "-DNAMES=${CONCH_SETTING_NAMES}"
          -DOUT=${CONCH_SETTINGS_HEADER} -P ${CMAKE_CURRENT_LIST_DIR}/write_settings_header.cmake
  DEPENDS ${setting_files} ${CMAKE_CURRENT_LIST_DIR}/write_settings_header.cmake
  COMMENT "Writing conch/settings.h"
  VERBATIM)
add_custom_target(conch_settings_header DEPENDS ${CONCH_SETTINGS_HEADER})
add_library(conch_settings INTERFACE)
target_include_directories(conch_settings INTERFACE ${CONCH_SETTINGS_HEADER_DIR})
add_dependencies(conch_settings conch_settings_header)

include(${CMAKE_CURRENT_LIST_DIR}/seal.cmake)
