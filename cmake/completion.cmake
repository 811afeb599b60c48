# Bash completion for the three programs: one script, installed under each
# program's name where bash-completion looks for it on demand
# (DATADIR/bash-completion/completions: /usr/share/... for the package, and
# under /usr/local through XDG_DATA_DIRS).
include(GNUInstallDirs)
set(SETUP161_COMPLETIONSDIR ${CMAKE_INSTALL_DATADIR}/bash-completion/completions CACHE STRING
    "Where the bash completion is installed, relative to the prefix")
install(FILES ${CMAKE_SOURCE_DIR}/data/bash-completion/setup161
        DESTINATION ${SETUP161_COMPLETIONSDIR})
foreach(name setup161-tool setup161-kbsim)
  install(CODE "file(CREATE_LINK setup161
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${SETUP161_COMPLETIONSDIR}/${name}\" SYMBOLIC)")
endforeach()

if(BUILD_TESTING)
  add_test(NAME bash_completion
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/package/completion.sh
            ${CMAKE_SOURCE_DIR}/data/bash-completion/setup161)
  set_tests_properties(bash_completion PROPERTIES TIMEOUT 60 LABELS package)
endif()
