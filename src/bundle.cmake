# How `cmake --install` lays out the application bundle: `cmake --install build --prefix DIR` makes the
# folder DIR/vildra-desktop holding the shipped executable, the bundle marker and the icons. The marker
# tells the updater that the executable's folder is a bundle it may replace whole, so the bundle is
# always a folder of its own: even the default prefix /usr/local gives /usr/local/vildra-desktop, never
# a marker in a shared folder. An executable anywhere else (a build folder, /usr/bin) is never replaced.
set(VILDRA_BUNDLE_FOLDER "vildra-desktop")
set(VILDRA_BUNDLE_MARKER "${CMAKE_BINARY_DIR}/bundle/.vildra-bundle")
file(WRITE "${VILDRA_BUNDLE_MARKER}" "This folder is a Vildra Desktop application bundle; its updater replaces it whole.\n")

install(TARGETS vildra-desktop RUNTIME DESTINATION "${VILDRA_BUNDLE_FOLDER}")
install(FILES "${VILDRA_BUNDLE_MARKER}" DESTINATION "${VILDRA_BUNDLE_FOLDER}")
install(DIRECTORY "${CMAKE_SOURCE_DIR}/icons/" DESTINATION "${VILDRA_BUNDLE_FOLDER}/icons")
