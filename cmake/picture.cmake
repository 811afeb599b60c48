# setup161-tool picture and legends draw with cairo (one code path for SVG,
# PDF and PNG) and set their text with Pango in DejaVu Sans
# (fonts-dejavu-core, which the package depends on).
pkg_check_modules(PICTURE REQUIRED IMPORTED_TARGET pangocairo cairo-svg cairo-pdf cairo-png)
target_link_libraries(tool PUBLIC PkgConfig::PICTURE)
