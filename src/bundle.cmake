# How `cmake --install` lays out an application bundle folder (filled in by its owner).
