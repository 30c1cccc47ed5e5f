# Deliverables: the modules a host loads, one per plug-in format.
#
# kv_deliverable(<target> OUTPUT_NAME <file name without suffix> DIRECTORY <folder>
#                EXPORTS <symbol>... SOURCES <file>... DEPS <targets>...)
#   A MODULE linked whole from our libraries and with -Wl,--no-undefined, so that a missing
#   definition fails the build and not the host's scan. A version script exports the named
#   entry points and nothing else: two of our plug-ins loaded into one host share nothing.
#   The file goes to DIRECTORY (a bundle's binary folder, or the plug-in folder itself).
include_guard(GLOBAL)

# Where every deliverable is laid out, in the form each format's host expects.
set(KV_PLUGIN_DIR "${CMAKE_BINARY_DIR}/plugins" CACHE INTERNAL "")

function(kv_deliverable target)
  cmake_parse_arguments(PARSE_ARGV 1 KV "" "OUTPUT_NAME;DIRECTORY" "EXPORTS;SOURCES;DEPS")
  if(NOT KV_OUTPUT_NAME OR NOT KV_DIRECTORY OR NOT KV_EXPORTS)
    message(FATAL_ERROR "kv_deliverable(${target}): OUTPUT_NAME, DIRECTORY and EXPORTS are required")
  endif()
  add_library(${target} MODULE ${KV_SOURCES})
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    SUFFIX ".so"
    OUTPUT_NAME "${KV_OUTPUT_NAME}"
    LIBRARY_OUTPUT_DIRECTORY "${KV_DIRECTORY}"
    KV_WHOLE_LINK ON)
  foreach(dep ${KV_DEPS})
    set(ours OFF)
    if(TARGET ${dep})
      get_target_property(ours ${dep} KV_LIBRARY)
    endif()
    if(ours)
      target_link_libraries(${target} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${dep}>")
    else()
      target_link_libraries(${target} PRIVATE ${dep})
    endif()
  endforeach()
  list(JOIN KV_EXPORTS ";\n    " symbols)
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${target}.exports")
  file(GENERATE OUTPUT "${script}" CONTENT "{\n  global:\n    ${symbols};\n  local:\n    *;\n};\n")
  target_link_options(${target} PRIVATE "LINKER:--version-script=${script}" "LINKER:--no-undefined")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${script}")
endfunction()
