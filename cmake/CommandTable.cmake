# Exports the backend's command table as JSON into the build folder. The web
# UI keeps a committed copy, which a backend test compares with the export;
# the target refresh_command_table copies the export over it.

set(VELMORA_EXPORTED_COMMAND_TABLE ${CMAKE_BINARY_DIR}/generated/commandTable.json)
set(VELMORA_COMMITTED_COMMAND_TABLE ${CMAKE_SOURCE_DIR}/webui/src/shared/ipc/commandTable.json)

add_executable(velmora_export_command_table ${CMAKE_SOURCE_DIR}/tools/export_command_table.cpp)
target_link_libraries(velmora_export_command_table PRIVATE velmora_lib)

add_custom_command(
  OUTPUT ${VELMORA_EXPORTED_COMMAND_TABLE}
  COMMAND velmora_export_command_table ${VELMORA_EXPORTED_COMMAND_TABLE}
  DEPENDS velmora_export_command_table
  COMMENT "Exporting the command table"
  VERBATIM)
add_custom_target(velmora_command_table ALL DEPENDS ${VELMORA_EXPORTED_COMMAND_TABLE})

add_custom_target(refresh_command_table
  COMMAND ${CMAKE_COMMAND} -E copy ${VELMORA_EXPORTED_COMMAND_TABLE} ${VELMORA_COMMITTED_COMMAND_TABLE}
  DEPENDS ${VELMORA_EXPORTED_COMMAND_TABLE}
  COMMENT "Copying the exported command table to webui/src/shared/ipc/commandTable.json"
  VERBATIM)
