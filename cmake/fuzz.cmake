# libFuzzer targets, built only with -DSETUP161_FUZZ=ON and clang. The code
# under test is compiled into each target, so that all of it carries the
# fuzzer's coverage instrumentation.
if(SETUP161_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "SETUP161_FUZZ needs clang: configure with CXX=clang++")
  endif()
  set(fuzz_report_srcs
    ${CMAKE_SOURCE_DIR}/fuzz/report_fuzz.cc
    ${CMAKE_SOURCE_DIR}/src/platform/charset.cc
    ${CMAKE_SOURCE_DIR}/src/platform/console.cc
    ${CMAKE_SOURCE_DIR}/src/platform/headless.cc
    ${CMAKE_SOURCE_DIR}/src/ui/dialog.cc
    ${CMAKE_SOURCE_DIR}/src/ui/picture.cc
    ${CMAKE_SOURCE_DIR}/src/image/records.cc
    ${CMAKE_SOURCE_DIR}/src/keycodes/legends.cc
    ${CMAKE_SOURCE_DIR}/src/keycodes/render.cc
    ${CMAKE_SOURCE_DIR}/src/shell/report.cc)
  add_executable(report_fuzz ${fuzz_report_srcs})
  target_include_directories(report_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_compile_options(report_fuzz PRIVATE
    -fsanitize=fuzzer,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(report_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(report_fuzz PRIVATE Threads::Threads)

  # Import of the text and JSON forms of setup files.
  find_package(nlohmann_json CONFIG REQUIRED)
  set(fuzz_import_srcs ${fuzz_report_srcs})
  list(REMOVE_ITEM fuzz_import_srcs ${CMAKE_SOURCE_DIR}/fuzz/report_fuzz.cc)
  list(APPEND fuzz_import_srcs
    ${CMAKE_SOURCE_DIR}/fuzz/import_fuzz.cc
    ${CMAKE_SOURCE_DIR}/src/tool/records_view.cc
    ${CMAKE_SOURCE_DIR}/src/tool/model.cc
    ${CMAKE_SOURCE_DIR}/src/tool/text_form.cc
    ${CMAKE_SOURCE_DIR}/src/tool/json_form.cc)
  add_executable(import_fuzz ${fuzz_import_srcs})
  target_include_directories(import_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_compile_options(import_fuzz PRIVATE
    -fsanitize=fuzzer,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(import_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(import_fuzz PRIVATE Threads::Threads nlohmann_json::nlohmann_json)
endif()
