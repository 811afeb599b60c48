# setup161-tool serve: HTTP through libmicrohttpd (libmicrohttpd-dev), and
# the page's files under web/ built into the program as byte arrays.
pkg_check_modules(MHD REQUIRED IMPORTED_TARGET libmicrohttpd)
target_link_libraries(tool PUBLIC PkgConfig::MHD)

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
