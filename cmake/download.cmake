# kbsim parses its options with CLI11 (header-only).
find_package(CLI11 CONFIG REQUIRED)
target_link_libraries(download PUBLIC CLI11::CLI11)
