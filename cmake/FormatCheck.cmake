# Fails when a C++ file of the backend, tests, benchmarks or tools differs
# from what clang-format makes of it (`.clang-format` at the root).
# Reformat with: cmake --build <build> --target format
file(GLOB_RECURSE sources ${ROOT}/src/*.cpp ${ROOT}/src/*.h ${ROOT}/tests/*.cpp ${ROOT}/tests/*.h
     ${ROOT}/bench/*.cpp ${ROOT}/bench/*.h ${ROOT}/tools/*.cpp ${ROOT}/tools/*.h)
list(FILTER sources EXCLUDE REGEX "/node_modules/")
if(FIX)
  execute_process(COMMAND ${CLANG_FORMAT} -i ${sources} RESULT_VARIABLE result)
else()
  execute_process(COMMAND ${CLANG_FORMAT} --dry-run --Werror ${sources} RESULT_VARIABLE result)
endif()
if(NOT result EQUAL 0)
  message(FATAL_ERROR "clang-format: files above are not formatted; run `cmake --build <build> --target format`")
endif()
