# The Debian package: `cpack -G DEB` in the build directory (or the package
# target) makes setup161_VERSION_ARCH.deb of everything `cmake --install`
# puts under /usr, stripped, with its library dependencies from
# dpkg-shlibdeps.
include(GNUInstallDirs)

# The project has no address of its own: a package that is published names
# its maintainer's.
set(SETUP161_MAINTAINER "the setup161 developers <setup161@example.org>" CACHE STRING
    "The package's maintainer, Name <address>")

# A native package's documents: its copyright and a Debian changelog.
string(TIMESTAMP SETUP161_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${CMAKE_SOURCE_DIR}/data/debian/changelog.in ${CMAKE_BINARY_DIR}/debian/changelog
               @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/debian/changelog.gz
  COMMAND gzip -9nc ${CMAKE_BINARY_DIR}/debian/changelog > ${CMAKE_BINARY_DIR}/debian/changelog.gz
  DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog VERBATIM)
add_custom_target(debian_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog.gz)
install(FILES ${CMAKE_SOURCE_DIR}/data/debian/copyright ${CMAKE_BINARY_DIR}/debian/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME setup161)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${SETUP161_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "setup program of the 161-key programmable POS keyboard")
# CPack puts the summary first and indents the lines; an empty line becomes
# a paragraph break.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "setup161 edits the setup image of the 161-key programmable point-of-sale
keyboard (four levels, dual and quad key caps, magnetic stripe reader and
bar code decoder) in a full-screen text interface, keeps it in setup files,
prints its report and downloads it into the keyboard over a serial port or
the PC keyboard connector.

setup161-tool works on the same setup files from the command line: report,
check, diff, a text form for version control, pictures of the programmed
keyboard and printable key-cap legends (SVG, PDF, PNG), the listing of the
ports, an unattended download into many keyboards at once, and a local web
page that shows the keyboard and what every key sends.
setup161-kbsim stands in for a keyboard, for dry runs.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The font of setup161-tool picture and legends, which no library links.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "cups-client, bash-completion, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# At the end, once every area has added what the package depends on.
cmake_language(DEFER CALL include CPack)

# Builds the package, installs it into a scratch root and runs it there.
if(BUILD_TESTING)
  add_test(NAME debian_package
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/package/deb.sh ${CMAKE_BINARY_DIR} ${PROJECT_VERSION}
            ${SETUP161_HARDENED})
  set_tests_properties(debian_package PROPERTIES TIMEOUT 300 LABELS package)
endif()
