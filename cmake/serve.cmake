# setup161-tool serve: HTTP through libmicrohttpd (libmicrohttpd-dev), and
# the page's files under web/ built into the program as byte arrays.
pkg_check_modules(MHD REQUIRED IMPORTED_TARGET libmicrohttpd)
target_link_libraries(tool PUBLIC PkgConfig::MHD)

file(GLOB SETUP161_WEB_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/web/*.html
     ${CMAKE_SOURCE_DIR}/web/*.js ${CMAKE_SOURCE_DIR}/web/*.css)
set(SETUP161_WEB_ASSETS ${CMAKE_BINARY_DIR}/generated/serve_assets.cc)
add_custom_command(OUTPUT ${SETUP161_WEB_ASSETS}
  COMMAND ${CMAKE_COMMAND} -DOUT=${SETUP161_WEB_ASSETS} "-DFILES=${SETUP161_WEB_FILES}"
          -P ${CMAKE_SOURCE_DIR}/cmake/scripts/embed_files.cmake
  DEPENDS ${SETUP161_WEB_FILES} ${CMAKE_SOURCE_DIR}/cmake/scripts/embed_files.cmake
  COMMENT "Building the page's files into the program" VERBATIM)
target_sources(tool PRIVATE ${SETUP161_WEB_ASSETS})
