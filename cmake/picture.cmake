# setup161-tool picture and legends draw with cairo (one code path for SVG,
# PDF and PNG) and set their text with Pango in DejaVu Sans
# (fonts-dejavu-core, which the package depends on). Only the drawing
# module links them; the tool loads it when a command draws, and every
# program that links the tool finds it built.
pkg_check_modules(PICTURE REQUIRED IMPORTED_TARGET pangocairo cairo-svg cairo-pdf cairo-png)
target_link_libraries(drawing PRIVATE PkgConfig::PICTURE)
target_include_directories(drawing PRIVATE ${CMAKE_BINARY_DIR}/generated)
target_link_libraries(tool PUBLIC ${CMAKE_DL_LIBS})
add_dependencies(tool drawing)
# Installed as Debian keeps a package's private modules,
# lib/<architecture>/setup161 (not searched by the dynamic loader); the
# tool looks for it there from its own directory (bin/..), and in the
# build tree in lib/setup161 beside itself.
set(SETUP161_MODULE_DIR lib/setup161)
if(CMAKE_LIBRARY_ARCHITECTURE)
  set(SETUP161_MODULE_DIR lib/${CMAKE_LIBRARY_ARCHITECTURE}/setup161)
endif()
install(TARGETS drawing LIBRARY DESTINATION ${SETUP161_MODULE_DIR})
set_property(SOURCE ${CMAKE_SOURCE_DIR}/src/tool/picture_draw.cc APPEND PROPERTY
             COMPILE_DEFINITIONS SETUP161_INSTALLED_MODULE="../${SETUP161_MODULE_DIR}/drawing.so")
if(BUILD_TESTING)
  # The tests read the PNG files back with cairo.
  cmake_language(DEFER CALL target_link_libraries tool_tests PRIVATE PkgConfig::PICTURE)
endif()

# The picture of the factory file that docs/tool.md shows: made by the build,
# never kept in the repository, installed beside the page.
set(SETUP161_FACTORY_PICTURE ${CMAKE_BINARY_DIR}/docs/factory-picture.png)
add_custom_command(OUTPUT ${SETUP161_FACTORY_PICTURE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/docs
  COMMAND setup161-tool picture ${CMAKE_SOURCE_DIR}/data/DEFAULT.MAP -o ${SETUP161_FACTORY_PICTURE}
  DEPENDS setup161-tool drawing ${CMAKE_SOURCE_DIR}/data/DEFAULT.MAP
  COMMENT "Drawing the factory file for docs/tool.md" VERBATIM)
add_custom_target(factory_picture ALL DEPENDS ${SETUP161_FACTORY_PICTURE})
include(GNUInstallDirs)
install(FILES ${SETUP161_FACTORY_PICTURE} DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
