# How `cmake --install` lays out an application bundle folder: `cmake --install build --prefix DIR` puts
# the shipped executable, the bundle marker and the icons straight into DIR. The marker is what tells
# the updater that the executable's folder is a bundle it may replace; an executable anywhere else (a
# build folder, /usr/bin) is never replaced.
set(VILDRA_BUNDLE_MARKER "${CMAKE_BINARY_DIR}/bundle/.vildra-bundle")
file(WRITE "${VILDRA_BUNDLE_MARKER}" "This folder is a Vildra Desktop application bundle; its updater replaces it whole.\n")

install(TARGETS vildra-desktop RUNTIME DESTINATION .)
install(FILES "${VILDRA_BUNDLE_MARKER}" DESTINATION .)
install(DIRECTORY "${CMAKE_SOURCE_DIR}/icons/" DESTINATION icons)
