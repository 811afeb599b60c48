# The evdev scan code source reads keyboards through libevdev.
pkg_check_modules(LIBEVDEV REQUIRED IMPORTED_TARGET libevdev)
target_link_libraries(platform PUBLIC PkgConfig::LIBEVDEV)
