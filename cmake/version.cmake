# One version for every program, the manual pages and the package: the one
# of project() in CMakeLists.txt. Every layer links platform, so its include
# directory reaches them all.
configure_file(${CMAKE_SOURCE_DIR}/cmake/version.h.in ${CMAKE_BINARY_DIR}/generated/version.h @ONLY)
target_include_directories(platform PUBLIC ${CMAKE_BINARY_DIR}/generated)
