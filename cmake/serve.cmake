# setup161-tool serve: HTTP through libmicrohttpd (libmicrohttpd-dev), and
# the page's files under web/ built into the program as byte arrays.
# Only serve needs the library (and GnuTLS behind it): it is loaded by its
# soname when serve starts, so that no other command pays for loading it.
pkg_check_modules(MHD REQUIRED IMPORTED_TARGET libmicrohttpd)
find_library(SETUP161_MHD_PATH NAMES microhttpd HINTS ${MHD_LIBRARY_DIRS} REQUIRED)
execute_process(COMMAND ${CMAKE_OBJDUMP} -p ${SETUP161_MHD_PATH} OUTPUT_VARIABLE SETUP161_MHD_DYNAMIC)
string(REGEX MATCH "SONAME +([^\n ]+)" SETUP161_MHD_MATCH "${SETUP161_MHD_DYNAMIC}")
set(SETUP161_MHD_SONAME "${CMAKE_MATCH_1}")
if(NOT SETUP161_MHD_SONAME)
  message(FATAL_ERROR "no soname found in ${SETUP161_MHD_PATH}")
endif()
# The package's dependency, which the shared library check cannot see.
string(REGEX REPLACE "^lib(.*)\\.so\\.([0-9]+)$" "lib\\1\\2" SETUP161_MHD_PACKAGE "${SETUP161_MHD_SONAME}")
string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", ${SETUP161_MHD_PACKAGE}")
target_include_directories(tool SYSTEM PUBLIC ${MHD_INCLUDE_DIRS})
target_link_libraries(tool PUBLIC ${CMAKE_DL_LIBS})
set_property(SOURCE ${CMAKE_SOURCE_DIR}/src/tool/serve_http.cc APPEND PROPERTY
             COMPILE_DEFINITIONS SETUP161_MHD_LIBRARY="${SETUP161_MHD_SONAME}")

file(GLOB SETUP161_WEB_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/web/*.html
     ${CMAKE_SOURCE_DIR}/web/*.js ${CMAKE_SOURCE_DIR}/web/*.css ${CMAKE_SOURCE_DIR}/web/*.svg)
set(SETUP161_WEB_ASSETS ${CMAKE_BINARY_DIR}/generated/serve_assets.cc)
add_custom_command(OUTPUT ${SETUP161_WEB_ASSETS}
  COMMAND ${CMAKE_COMMAND} -DOUT=${SETUP161_WEB_ASSETS} "-DFILES=${SETUP161_WEB_FILES}"
          -P ${CMAKE_SOURCE_DIR}/cmake/scripts/embed_files.cmake
  DEPENDS ${SETUP161_WEB_FILES} ${CMAKE_SOURCE_DIR}/cmake/scripts/embed_files.cmake
  COMMENT "Building the page's files into the program" VERBATIM)
target_sources(tool PRIVATE ${SETUP161_WEB_ASSETS})

if(BUILD_TESTING)
  # The page in the system's chromium (skipped where chromium, node or npm
  # is missing); screenshots in test-output/.
  add_test(NAME serve_page COMMAND bash ${CMAKE_SOURCE_DIR}/tests/web/page.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(serve_page PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77 LABELS e2e)
  add_test(NAME serve_verify COMMAND bash ${CMAKE_SOURCE_DIR}/tests/web/verify.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(serve_verify PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77 LABELS e2e)
  add_test(NAME serve_edit COMMAND bash ${CMAKE_SOURCE_DIR}/tests/web/edit.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(serve_edit PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77 LABELS e2e)
  add_test(NAME serve_recovery COMMAND bash ${CMAKE_SOURCE_DIR}/tests/web/recovery.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(serve_recovery PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77 LABELS e2e)
  add_test(NAME serve_download COMMAND bash ${CMAKE_SOURCE_DIR}/tests/web/download.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(serve_download PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77 LABELS e2e)
endif()
