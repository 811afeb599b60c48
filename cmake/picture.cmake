# setup161-tool picture and legends draw with cairo (one code path for SVG,
# PDF and PNG) and set their text with Pango in DejaVu Sans
# (fonts-dejavu-core, which the package depends on).
pkg_check_modules(PICTURE REQUIRED IMPORTED_TARGET pangocairo cairo-svg cairo-pdf cairo-png)
target_link_libraries(tool PUBLIC PkgConfig::PICTURE)

# The picture of the factory file that docs/tool.md shows: made by the build,
# never kept in the repository, installed beside the page.
set(SETUP161_FACTORY_PICTURE ${CMAKE_BINARY_DIR}/docs/factory-picture.png)
add_custom_command(OUTPUT ${SETUP161_FACTORY_PICTURE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/docs
  COMMAND setup161-tool picture ${CMAKE_SOURCE_DIR}/data/DEFAULT.MAP -o ${SETUP161_FACTORY_PICTURE}
  DEPENDS setup161-tool ${CMAKE_SOURCE_DIR}/data/DEFAULT.MAP
  COMMENT "Drawing the factory file for docs/tool.md" VERBATIM)
add_custom_target(factory_picture ALL DEPENDS ${SETUP161_FACTORY_PICTURE})
include(GNUInstallDirs)
install(FILES ${SETUP161_FACTORY_PICTURE} DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
