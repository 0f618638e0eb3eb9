# vildra_add_config(TARGET name SITE_URL url SITE_DOMAIN domain IDENTIFIER id PUBKEY base64):
# one static configuration library: the application context built from config/app.json and the given
# build settings. Several such libraries (the shipped settings, the test settings) share the compiled
# context code and differ only in their generated constants.

# vildra_identifier_from_domain(OUT domain): the reverse-domain application identifier of a site
# domain, "vildra.ai" -> "ai.vildra.desktop".
function(vildra_identifier_from_domain out domain)
  string(REPLACE "." ";" labels "${domain}")
  list(REVERSE labels)
  list(JOIN labels "." reversed)
  set(${out} "${reversed}.desktop" PARENT_SCOPE)
endfunction()

function(vildra_add_config)
  cmake_parse_arguments(C "" "TARGET;SITE_URL;SITE_DOMAIN;IDENTIFIER;PUBKEY" "" ${ARGN})
  foreach(arg TARGET SITE_URL SITE_DOMAIN IDENTIFIER PUBKEY)
    if("${C_${arg}}" STREQUAL "")
      message(FATAL_ERROR "vildra_add_config: ${arg} is missing or empty")
    endif()
  endforeach()
  if(NOT TARGET vildra_config_objects)
    message(FATAL_ERROR "vildra_add_config: include it through config/CMakeLists.txt")
  endif()

  set(config_file "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/app.json")
  set(generated "${CMAKE_CURRENT_BINARY_DIR}/${C_TARGET}/generated_config.cpp")
  # The generator checks the settings (final slash, the key's form) and stops the build on a fault.
  add_custom_command(
    OUTPUT "${generated}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_CURRENT_BINARY_DIR}/${C_TARGET}"
    COMMAND vildra_config_generator
            --config "${config_file}"
            --site-url "${C_SITE_URL}"
            --site-domain "${C_SITE_DOMAIN}"
            --identifier "${C_IDENTIFIER}"
            --pubkey "${C_PUBKEY}"
            --output "${generated}"
    DEPENDS vildra_config_generator "${config_file}"
    COMMENT "Generating the constants of ${C_TARGET}"
    VERBATIM)

  add_library(${C_TARGET} STATIC "${generated}" $<TARGET_OBJECTS:vildra_config_objects>)
  target_link_libraries(${C_TARGET} PUBLIC vildra_config_icon vildra_access vildra_base_semver vildra_base_fatal
                        nlohmann_json::nlohmann_json)
endfunction()
