# One step of the web UI build, run as `cmake -P` by EmbedAssets.cmake:
#   -DSTEP=install  npm ci, unless node_modules already matches package-lock.json
#   -DSTEP=build    npm run build into OUT_DIR
# Every build folder of a checkout shares webui/node_modules, so the steps hold
# a lock on the webui folder while they run.

foreach(variable STEP NPM WEBUI_DIR STAMP)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "WebuiStep.cmake: ${variable} is not set")
  endif()
endforeach()

file(LOCK ${WEBUI_DIR}/.build.lock GUARD PROCESS TIMEOUT 1800 RESULT_VARIABLE lock_result)
if(NOT lock_result EQUAL 0)
  message(FATAL_ERROR "cannot lock ${WEBUI_DIR}/.build.lock: ${lock_result}")
endif()

if(STEP STREQUAL "install")
  file(SHA256 ${WEBUI_DIR}/package-lock.json lock_hash)
  set(installed_hash "")
  if(EXISTS ${STAMP})
    file(READ ${STAMP} installed_hash)
  endif()
  if(NOT installed_hash STREQUAL lock_hash)
    execute_process(COMMAND ${NPM} ci --no-audit --no-fund
      WORKING_DIRECTORY ${WEBUI_DIR} RESULT_VARIABLE npm_result)
    if(NOT npm_result EQUAL 0)
      message(FATAL_ERROR "npm ci failed in ${WEBUI_DIR}")
    endif()
    file(WRITE ${STAMP} ${lock_hash})
  endif()
  file(TOUCH ${STAMP})
elseif(STEP STREQUAL "build")
  execute_process(COMMAND ${NPM} run build -- --outDir ${OUT_DIR} --emptyOutDir
    WORKING_DIRECTORY ${WEBUI_DIR} RESULT_VARIABLE npm_result)
  if(NOT npm_result EQUAL 0)
    message(FATAL_ERROR "npm run build failed in ${WEBUI_DIR}")
  endif()
  file(TOUCH ${STAMP})
else()
  message(FATAL_ERROR "WebuiStep.cmake: unknown STEP '${STEP}'")
endif()
