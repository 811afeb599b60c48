# Port discovery reads the devices through libudev (libudev-dev).
pkg_check_modules(LIBUDEV REQUIRED IMPORTED_TARGET libudev)
target_link_libraries(platform PUBLIC PkgConfig::LIBUDEV)
