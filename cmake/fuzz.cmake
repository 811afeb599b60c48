# libFuzzer targets, built only with -DSETUP161_FUZZ=ON and clang (the
# instrumentation of the layers is set up in CMakeLists.txt).
# fuzz/<name>.cc becomes the target <name>, linked with the given layer.
if(SETUP161_FUZZ)
  function(setup161_fuzz name layer)
    add_executable(${name} ${CMAKE_SOURCE_DIR}/fuzz/${name}.cc)
    target_link_libraries(${name} PRIVATE ${layer})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  endfunction()
  setup161_fuzz(report_fuzz shell)  # rendering and the report on arbitrary images
  setup161_fuzz(import_fuzz tool)   # import of the text and JSON forms
endif()
