# Writes a bundle.json as the configure step does, with the same checks:
#   cmake -DOUTPUT=DIR/Yendar/bundle.json -DYENDAR_BUILD=58 -DYENDAR_VERSION=1.5.0 \
#         -DYENDAR_SERVICE_URL=https://… -DYENDAR_UPDATE_PUBLIC_KEY=… -P cmake/WriteBundleInfo.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/BundleInfo.cmake)
foreach(name OUTPUT YENDAR_BUILD YENDAR_VERSION YENDAR_SERVICE_URL)
  if(NOT DEFINED ${name})
    message(FATAL_ERROR "${name} is not given")
  endif()
endforeach()
yendar_write_bundle_info("${OUTPUT}" "${YENDAR_BUILD}" "${YENDAR_VERSION}" "${YENDAR_SERVICE_URL}"
  "${YENDAR_UPDATE_PUBLIC_KEY}")
