# The two page scripts, embedded as string constants: a host tool reads the .js files at build time and
# writes them into a generated source, so the scripts stay plain .js files in the tree.
add_executable(vildra_embed_page_scripts ${CMAKE_CURRENT_LIST_DIR}/embed_page_scripts.cpp)
target_link_libraries(vildra_embed_page_scripts PRIVATE nlohmann_json::nlohmann_json)

set(_vildra_page_scripts
  ${CMAKE_CURRENT_LIST_DIR}/retry_screen.js
  ${CMAKE_CURRENT_LIST_DIR}/download_capture.js)
set(_vildra_page_scripts_source "${CMAKE_CURRENT_BINARY_DIR}/page_scripts_text.cpp")
add_custom_command(
  OUTPUT "${_vildra_page_scripts_source}"
  COMMAND vildra_embed_page_scripts
          --output "${_vildra_page_scripts_source}"
          --header src/main/page_scripts.hpp
          --script "RETRY_SCREEN_SCRIPT_TEMPLATE=${CMAKE_CURRENT_LIST_DIR}/retry_screen.js"
          --script "DOWNLOAD_CAPTURE_SCRIPT=${CMAKE_CURRENT_LIST_DIR}/download_capture.js"
  DEPENDS vildra_embed_page_scripts ${_vildra_page_scripts} ${CMAKE_SOURCE_DIR}/platform/ipc/bridge_name.hpp
  COMMENT "Embedding the page scripts"
  VERBATIM)

add_library(vildra_page_scripts STATIC
  "${_vildra_page_scripts_source}"
  ${CMAKE_SOURCE_DIR}/src/main/page_scripts.cpp)
