# libFuzzer targets, built only with -DSETUP161_FUZZ=ON and clang (the
# instrumentation of the layers is set up in CMakeLists.txt).
# fuzz/<name>.cc becomes the target <name>, linked with the given libraries.
if(SETUP161_FUZZ)
  function(setup161_fuzz name)
    add_executable(${name} ${CMAKE_SOURCE_DIR}/fuzz/${name}.cc)
    target_link_libraries(${name} PRIVATE ${ARGN})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  endfunction()
  # The rendering and the report on arbitrary images, on the headless console.
  setup161_fuzz(report_fuzz shell test_support)
  # The import of the text and JSON forms.
  setup161_fuzz(import_fuzz tool)
  # The checks of every request to the page of setup161-tool serve.
  setup161_fuzz(request_fuzz tool)
  # The page's edit routes on the factory setting.
  setup161_fuzz(edit_fuzz tool)
  target_compile_definitions(edit_fuzz
    PRIVATE SETUP161_FACTORY_FILE="${CMAKE_SOURCE_DIR}/data/DEFAULT.MAP")
endif()
