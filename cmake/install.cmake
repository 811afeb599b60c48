# What `cmake --install` puts where, in the GNU directories under the prefix.
include(GNUInstallDirs)

# --strip (and the package) strip as Debian does.
set(CMAKE_STRIP ${CMAKE_SOURCE_DIR}/cmake/strip.sh)

# Programs are installed once every target exists (the mains are made after
# the cmake/ files are read). The build helper mkfactory is not installed:
# the factory file it makes is committed and checked by a test. The keyboard
# simulator is installed as setup161-kbsim, a name that cannot clash.
function(setup161_install_programs)
  install(TARGETS setup161 setup161-tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(PROGRAMS $<TARGET_FILE:kbsim> DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME setup161-kbsim)
  # install(PROGRAMS) is not stripped by --strip; do it the same way.
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\"
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/setup161-kbsim\")
    endif()")
endfunction()
cmake_language(DEFER CALL setup161_install_programs)

# The factory setting: the programs look for it in ../share/setup161 beside
# their own directory.
install(FILES ${CMAKE_SOURCE_DIR}/data/DEFAULT.MAP DESTINATION ${CMAKE_INSTALL_DATADIR}/setup161)

# The Ansible collection as ansible-galaxy builds it,
# share/setup161/setup161-keyboard-VERSION.tar.gz, for
# `ansible-galaxy collection install` on the controller. Built at install
# time: only installing and packaging need ansible-galaxy.
option(SETUP161_ANSIBLE "Install the Ansible collection's tarball (needs ansible-galaxy)" ON)
if(SETUP161_ANSIBLE)
  find_program(SETUP161_ANSIBLE_GALAXY ansible-galaxy)
  install(CODE "
    set(dest \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/setup161\")
    if(NOT EXISTS \"${SETUP161_ANSIBLE_GALAXY}\")
      message(FATAL_ERROR \"ansible-galaxy (ansible-core) builds the Ansible collection; \"
                          \"install it or configure with -DSETUP161_ANSIBLE=OFF\")
    endif()
    set(tarball \"\${dest}/setup161-keyboard-${PROJECT_VERSION}.tar.gz\")
    message(STATUS \"Installing: \${tarball}\")
    file(MAKE_DIRECTORY \"${CMAKE_BINARY_DIR}/ansible-home\")
    execute_process(
      COMMAND \"${CMAKE_COMMAND}\" -E env ANSIBLE_HOME=${CMAKE_BINARY_DIR}/ansible-home
              ANSIBLE_LOCAL_TEMP=${CMAKE_BINARY_DIR}/ansible-home/tmp
              \"${SETUP161_ANSIBLE_GALAXY}\" collection build --force
              --output-path \"\${dest}\" \"${CMAKE_SOURCE_DIR}/ansible\"
      RESULT_VARIABLE status OUTPUT_QUIET)
    if(NOT status EQUAL 0 OR NOT EXISTS \"\${tarball}\")
      message(FATAL_ERROR \"ansible-galaxy collection build did not make \${tarball}\")
    endif()
    # Without the time in the gzip header, as Debian wants a package's gzip files.
    execute_process(COMMAND gzip -dc \"\${tarball}\" COMMAND gzip -9n
                    OUTPUT_FILE \"\${tarball}.new\" RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR \"gzip -n of \${tarball} failed\")
    endif()
    file(RENAME \"\${tarball}.new\" \"\${tarball}\")
    file(CHMOD \"\${tarball}\" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)")
endif()

# udev rules: DIR/lib/udev/rules.d is read by udev for the prefixes /usr and
# /usr/local. The connector rule is an example only (see docs/udev.md).
set(SETUP161_UDEVRULESDIR lib/udev/rules.d CACHE STRING
    "Where the udev rules are installed, relative to the prefix")
install(FILES ${CMAKE_SOURCE_DIR}/data/udev/60-setup161.rules DESTINATION ${SETUP161_UDEVRULESDIR})
install(FILES ${CMAKE_SOURCE_DIR}/data/udev/61-setup161-connector.rules
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# The documents, laid out as in the source tree so that the README's links hold.
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
file(GLOB doc_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/*.md)
install(FILES ${doc_files} DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
