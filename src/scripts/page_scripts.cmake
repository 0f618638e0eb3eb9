# The two page scripts, embedded as string constants by tools/embed_text at build time, so that the
# scripts stay plain .js files in the tree.
set(_vildra_page_scripts_source "${CMAKE_CURRENT_BINARY_DIR}/page_scripts_text.cpp")
vildra_embed_texts(
  OUTPUT "${_vildra_page_scripts_source}"
  HEADER src/main/page_scripts.hpp
  NAMESPACE vildra::desktop
  TEXTS "RETRY_SCREEN_SCRIPT_TEMPLATE=${CMAKE_CURRENT_LIST_DIR}/retry_screen.js"
        "DOWNLOAD_CAPTURE_SCRIPT=${CMAKE_CURRENT_LIST_DIR}/download_capture.js")

add_library(vildra_page_scripts STATIC
  "${_vildra_page_scripts_source}"
  ${CMAKE_SOURCE_DIR}/src/main/page_scripts.cpp)
