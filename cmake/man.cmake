# Manual pages: scdoc sources in docs/man/NAME.SECTION.scd, the version
# filled in, rendered to roff and gzipped at build time.
option(SETUP161_MANPAGES "Build and install the manual pages (needs scdoc)" ON)
if(SETUP161_MANPAGES)
  include(GNUInstallDirs)
  find_program(SCDOC scdoc REQUIRED)
  find_program(GZIP gzip REQUIRED)
  file(GLOB man_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/man/*.scd)
  set(man_pages "")
  foreach(src ${man_sources})
    get_filename_component(page ${src} NAME_WLE)  # setup161-tool.1
    string(REGEX REPLACE "^.*\\.([0-9])$" "\\1" section ${page})
    set(scd ${CMAKE_BINARY_DIR}/man/${page}.scd)
    set(roff ${CMAKE_BINARY_DIR}/man/${page})
    configure_file(${src} ${scd} @ONLY)
    add_custom_command(OUTPUT ${roff} ${roff}.gz
      COMMAND ${SCDOC} < ${scd} > ${roff}
      COMMAND ${GZIP} -9nc ${roff} > ${roff}.gz
      DEPENDS ${scd} VERBATIM)
    list(APPEND man_pages ${roff})
    install(FILES ${roff}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
  endforeach()
  add_custom_target(man ALL DEPENDS ${man_pages})

  if(BUILD_TESTING)
    add_test(NAME man_pages_render
      COMMAND bash ${CMAKE_SOURCE_DIR}/tests/package/man_pages.sh ${man_pages})
    set_tests_properties(man_pages_render PROPERTIES TIMEOUT 60 LABELS package)
  endif()
endif()
