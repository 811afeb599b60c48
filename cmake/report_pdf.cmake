# The printed report read back with poppler-utils: its text against the text
# report's, its margins and pages.
if(BUILD_TESTING)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME report_pdf COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/report_pdf/report_pdf.py
                                   ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR})
  set_tests_properties(report_pdf PROPERTIES TIMEOUT 240)
endif()
