# What a build writes into its bundle.json, and the checks of the values it takes from the
# CMake cache. The configure step calls yendar_write_bundle_info(); WriteBundleInfo.cmake runs
# the same function under `cmake -P`, so tests lay a bundle out exactly as a build would.

# The maker's web service: http or https, a host, an optional path; nothing that JSON would
# have to escape.
function(yendar_check_service_url url)
  if(NOT url MATCHES "^https?://[^/?#\"\\\\ \t\r\n]+(/[^?#\"\\\\ \t\r\n]*)?$")
    message(FATAL_ERROR "YENDAR_SERVICE_URL is not an http(s) address: ${url}")
  endif()
endfunction()

# The Ed25519 public key that signs update bundles: empty (no key), or the base64 of the raw
# 32 bytes, which is 43 characters and "=", the last of the 43 carrying no bits past the key.
# CMake's regular expressions have no {n}, so the length is counted apart.
function(yendar_check_update_key key)
  if(key STREQUAL "")
    return()
  endif()
  string(LENGTH "${key}" length)
  if(NOT length EQUAL 44 OR NOT key MATCHES "^[A-Za-z0-9+/]+[AEIMQUYcgkosw048]=$")
    message(FATAL_ERROR "YENDAR_UPDATE_PUBLIC_KEY is not the base64 of a 32-byte key: ${key}")
  endif()
endfunction()

function(yendar_check_build build)
  if(NOT build MATCHES "^[0-9]+$")
    message(FATAL_ERROR "YENDAR_BUILD is not a whole number: ${build}")
  endif()
endfunction()

# Writes bundle.json to `output` after checking every value.
function(yendar_write_bundle_info output build version url key)
  yendar_check_build("${build}")
  yendar_check_service_url("${url}")
  yendar_check_update_key("${key}")
  if(NOT version MATCHES "^[0-9A-Za-z.+-]+$")
    message(FATAL_ERROR "the version is not a plain version text: ${version}")
  endif()
  set(BUNDLE_BUILD "${build}")
  set(BUNDLE_VERSION "${version}")
  set(BUNDLE_SERVICE "${url}")
  set(BUNDLE_UPDATE_KEY "${key}")
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/bundle.json.in "${output}" @ONLY)
endfunction()
