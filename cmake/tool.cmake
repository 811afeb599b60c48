# The command-line tool parses its arguments with CLI11 and reads and writes
# the JSON form with nlohmann-json (both header-only Debian packages).
find_package(CLI11 CONFIG REQUIRED)
find_package(nlohmann_json CONFIG REQUIRED)
target_link_libraries(tool PUBLIC CLI11::CLI11 nlohmann_json::nlohmann_json)
