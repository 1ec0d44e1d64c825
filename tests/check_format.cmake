# The project's own C++ files follow .clang-format: clang-format --dry-run -Werror over every
# .cpp and .h of src, host, tests and bench (test data excluded). Run by ctest; the fix is
#   clang-format -i FILE...
# Usage: cmake -DROOT=<source dir> -DCLANG_FORMAT=<clang-format> -P check_format.cmake
if(NOT ROOT OR NOT CLANG_FORMAT)
  message(FATAL_ERROR "check_format.cmake needs -DROOT and -DCLANG_FORMAT")
endif()
set(files)
foreach(dir src host tests bench)
  file(GLOB_RECURSE found ${ROOT}/${dir}/*.cpp ${ROOT}/${dir}/*.h)
  list(APPEND files ${found})
endforeach()
list(FILTER files EXCLUDE REGEX "^${ROOT}/tests/data/")
list(SORT files)
execute_process(COMMAND ${CLANG_FORMAT} --dry-run -Werror --style=file ${files}
                WORKING_DIRECTORY ${ROOT} RESULT_VARIABLE status ERROR_VARIABLE report)
if(NOT status EQUAL 0)
  string(REGEX MATCHALL "[^\n]*: error: code should be clang-formatted" faults "${report}")
  list(LENGTH faults count)
  string(REGEX MATCHALL "${ROOT}/[^:]*" places "${report}")
  list(REMOVE_DUPLICATES places)
  list(JOIN places "\n  " shown)
  message(FATAL_ERROR "${count} places differ from .clang-format, in:\n  ${shown}\n"
                      "Fix with: clang-format -i FILE...")
endif()
message(STATUS "every C++ file of the project follows .clang-format")
