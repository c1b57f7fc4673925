# Builds the web UI (webui/) with npm and compiles its output, Brotli-compressed,
# into velmora_lib. Sets VELMORA_WEBUI_DIST to the build output folder.

find_program(VELMORA_NODE node)
find_program(VELMORA_NPM npm)
if(NOT VELMORA_NODE OR NOT VELMORA_NPM)
  message(FATAL_ERROR
    "The web UI (webui/) is built with Node.js 20 or newer and npm, and they were not found on PATH. "
    "Install Node.js 20 with npm, then configure again.")
endif()
execute_process(COMMAND ${VELMORA_NODE} --version
  OUTPUT_VARIABLE VELMORA_NODE_VERSION OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE node_result)
set(node_major 0)
if(node_result EQUAL 0 AND VELMORA_NODE_VERSION MATCHES "^v([0-9]+)\\.")
  set(node_major ${CMAKE_MATCH_1})
endif()
if(node_major LESS 20)
  message(FATAL_ERROR
    "The web UI (webui/) needs Node.js 20 or newer; ${VELMORA_NODE} reports '${VELMORA_NODE_VERSION}'.")
endif()

pkg_check_modules(BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)
pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)

set(VELMORA_WEBUI_DIR ${CMAKE_SOURCE_DIR}/webui)
# Each build folder gets its own output, so builds of one checkout never
# overwrite each other's files while embedding them.
set(VELMORA_WEBUI_DIST ${CMAKE_BINARY_DIR}/webui/dist)
set(VELMORA_WEBUI_STEP ${CMAKE_SOURCE_DIR}/cmake/WebuiStep.cmake)
set(VELMORA_WEBUI_INSTALLED ${VELMORA_WEBUI_DIR}/node_modules/.velmora-lock.sha256)
set(VELMORA_WEBUI_BUILT ${CMAKE_BINARY_DIR}/webui/build.stamp)
set(VELMORA_EMBEDDED_TABLE ${CMAKE_BINARY_DIR}/generated/embedded_asset_table.cpp)

# Lives inside node_modules, so removing node_modules also reinstalls.
add_custom_command(
  OUTPUT ${VELMORA_WEBUI_INSTALLED}
  COMMAND ${CMAKE_COMMAND} -DSTEP=install -DNPM=${VELMORA_NPM} -DWEBUI_DIR=${VELMORA_WEBUI_DIR}
          -DSTAMP=${VELMORA_WEBUI_INSTALLED} -P ${VELMORA_WEBUI_STEP}
  DEPENDS ${VELMORA_WEBUI_DIR}/package.json ${VELMORA_WEBUI_DIR}/package-lock.json ${VELMORA_WEBUI_STEP}
  COMMENT "Installing the web UI's packages (npm ci)"
  VERBATIM)

file(GLOB_RECURSE VELMORA_WEBUI_SOURCES CONFIGURE_DEPENDS
  ${VELMORA_WEBUI_DIR}/src/*
  ${VELMORA_WEBUI_DIR}/public/*)
file(GLOB VELMORA_WEBUI_CONFIGS CONFIGURE_DEPENDS
  ${VELMORA_WEBUI_DIR}/*.html
  ${VELMORA_WEBUI_DIR}/*.json
  ${VELMORA_WEBUI_DIR}/*.ts)

add_custom_command(
  OUTPUT ${VELMORA_WEBUI_BUILT}
  COMMAND ${CMAKE_COMMAND} -DSTEP=build -DNPM=${VELMORA_NPM} -DWEBUI_DIR=${VELMORA_WEBUI_DIR}
          -DOUT_DIR=${VELMORA_WEBUI_DIST} -DSTAMP=${VELMORA_WEBUI_BUILT} -P ${VELMORA_WEBUI_STEP}
  DEPENDS ${VELMORA_WEBUI_INSTALLED} ${VELMORA_WEBUI_SOURCES} ${VELMORA_WEBUI_CONFIGS} ${VELMORA_WEBUI_STEP}
  COMMENT "Building the web UI (npm run build)"
  VERBATIM)

add_executable(velmora_embed_assets
  ${CMAKE_SOURCE_DIR}/tools/embed_assets.cpp
  ${CMAKE_SOURCE_DIR}/src/shell/mime_types.cpp
  ${CMAKE_SOURCE_DIR}/src/core/base/text.cpp)
target_include_directories(velmora_embed_assets PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(velmora_embed_assets PRIVATE PkgConfig::BROTLIENC fmt::fmt)

add_custom_command(
  OUTPUT ${VELMORA_EMBEDDED_TABLE}
  COMMAND velmora_embed_assets ${VELMORA_WEBUI_DIST} ${VELMORA_EMBEDDED_TABLE}
  DEPENDS velmora_embed_assets ${VELMORA_WEBUI_BUILT}
  COMMENT "Embedding the web UI's build output"
  VERBATIM)
add_custom_target(velmora_web_assets DEPENDS ${VELMORA_EMBEDDED_TABLE})

target_sources(velmora_lib PRIVATE ${VELMORA_EMBEDDED_TABLE})
add_dependencies(velmora_lib velmora_web_assets)
target_link_libraries(velmora_lib PUBLIC PkgConfig::BROTLIDEC)
