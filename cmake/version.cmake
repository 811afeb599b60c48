# One version for every program, the manual pages and the package: the one
# of project() in CMakeLists.txt. The header sits in platform's include
# directories, so every target that links platform (all layers but image,
# which links nothing, and the programs) finds it.
configure_file(${CMAKE_SOURCE_DIR}/cmake/version.h.in ${CMAKE_BINARY_DIR}/generated/version.h @ONLY)
target_include_directories(platform PUBLIC ${CMAKE_BINARY_DIR}/generated)
