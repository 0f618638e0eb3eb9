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

# The permission manifests, one per catalogue key, and the capability resolved through them.
set(VILDRA_PERMISSION_MANIFESTS
  app-acl.json core.json core-app.json core-event.json core-image.json core-menu.json core-path.json
  core-resources.json core-tray.json core-webview.json core-window.json opener.json updater.json
  window-state.json)
list(TRANSFORM VILDRA_PERMISSION_MANIFESTS PREPEND "${CMAKE_CURRENT_LIST_DIR}/permissions/")
set(VILDRA_CAPABILITY "${CMAKE_CURRENT_LIST_DIR}/capability.json")

# What the capability must resolve to through the manifests: manifests, permissions, allowed command
# keys, grants per key, and allow values in the opener's scope. The build stops on any other count, and
# the tests check the tables against the same numbers, which they receive as these definitions.
set(VILDRA_ACCESS_COUNTS
  VILDRA_EXPECTED_MANIFESTS=14 VILDRA_EXPECTED_PERMISSIONS=348 VILDRA_EXPECTED_KEYS=95
  VILDRA_EXPECTED_GRANTS=3 VILDRA_EXPECTED_OPENER_SCOPE=4
  CACHE INTERNAL "")
foreach(_vildra_count IN LISTS VILDRA_ACCESS_COUNTS)
  string(REPLACE "=" ";" _vildra_count "${_vildra_count}")
  list(GET _vildra_count 0 _vildra_count_name)
  list(GET _vildra_count 1 ${_vildra_count_name})
endforeach()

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

  # The resolution must give the catalogue and the table the application is specified with; any other
  # count stops the build.
  set(generated_access "${CMAKE_CURRENT_BINARY_DIR}/${C_TARGET}/generated_access.cpp")
  set(manifest_arguments "")
  foreach(manifest IN LISTS VILDRA_PERMISSION_MANIFESTS)
    list(APPEND manifest_arguments --manifest "${manifest}")
  endforeach()
  add_custom_command(
    OUTPUT "${generated_access}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_CURRENT_BINARY_DIR}/${C_TARGET}"
    COMMAND vildra_access_table_generator
            --capability "${VILDRA_CAPABILITY}"
            ${manifest_arguments}
            --site-domain "${C_SITE_DOMAIN}"
            --output "${generated_access}"
            --expect-manifests ${VILDRA_EXPECTED_MANIFESTS} --expect-permissions ${VILDRA_EXPECTED_PERMISSIONS}
            --expect-keys ${VILDRA_EXPECTED_KEYS} --expect-grants ${VILDRA_EXPECTED_GRANTS}
            --expect-plugin-scope opener=${VILDRA_EXPECTED_OPENER_SCOPE}
    DEPENDS vildra_access_table_generator "${VILDRA_CAPABILITY}" ${VILDRA_PERMISSION_MANIFESTS}
    COMMENT "Resolving the capability of ${C_TARGET}"
    VERBATIM)

  add_library(${C_TARGET} STATIC "${generated}" "${generated_access}" $<TARGET_OBJECTS:vildra_config_objects>)
  target_link_libraries(${C_TARGET} PUBLIC vildra_config_icon vildra_access vildra_base_semver vildra_base_fatal
                        nlohmann_json::nlohmann_json)
endfunction()
