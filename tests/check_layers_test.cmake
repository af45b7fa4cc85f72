# Runs cmake/check_layers.cmake on small trees made in a temporary folder:
# one that keeps every rule passes, and each crossing planted in it alone
# fails the check, which names the file. Run as
#   cmake -DCHECK=<check_layers.cmake> -P check_layers_test.cmake
string(RANDOM LENGTH 12 suffix)
if(DEFINED ENV{TMPDIR})
  set(scratch "$ENV{TMPDIR}/check_layers_${suffix}")
else()
  set(scratch "/tmp/check_layers_${suffix}")
endif()

# A tree that keeps the rules, in the places where a rule has an exception.
function(write_clean_tree root)
  file(WRITE ${root}/src/platform/win32_files.cc
       "#include <windows.h>\n#ifdef _WIN32\n#endif\n#include \"platform/platform.h\"\n")
  file(WRITE ${root}/src/platform/platform.h "#include <string>\n")
  file(WRITE ${root}/src/report/reporter.h
       "#include <errno.h>\n#include <string>\n#include \"platform/platform.h\"\n")
  file(WRITE ${root}/src/text/dos_text.cc "#include \"text/dos_text.h\"\n")
  file(WRITE ${root}/src/names/remove_list.cc
       "#include <cstdio>\n#include \"report/reporter.h\"\n#include \"names/remove_list.h\"\n")
  file(WRITE ${root}/src/names/remove_list_test.cc
       "#include <unistd.h>\n#include <gtest/gtest.h>\n#ifdef _WIN32\n#endif\n#include \"app/job.h\"\n")
  file(WRITE ${root}/src/dirfile/dir_cleaner.h "#include <vector>\n#include \"names/remove_list.h\"\n")
  file(WRITE ${root}/src/app/main.cc
       "#include <unistd.h>\n#ifdef _WIN32\n#endif\n#include \"app/job.h\"\ngetenv(\"X\");\n")
endfunction()

# Runs the check on `root`; sets `status` and `output` in the caller.
function(run_check root)
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${root} -P ${CHECK}
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(status ${result} PARENT_SCOPE)
  set(output "${out}${err}" PARENT_SCOPE)
endfunction()

set(failures "")

set(clean ${scratch}/clean)
write_clean_tree(${clean})
run_check(${clean})
if(NOT status EQUAL 0)
  string(APPEND failures "a tree that keeps the rules fails the check:\n${output}\n")
endif()

# Each case: the file planted, what it holds, and the heading the check
# names it under.
set(host_test "Tests of the host outside the platform layer")
set(not_standard "Headers outside the platform layer that are not standard C++ or C")
set(upward "Includes of a higher layer")
set(environment "Reads of the environment outside the platform layer")
set(cases
  "src/names/folder_names.cc|#ifdef _WIN32\n#endif\n|${host_test}"
  "src/report/output_stream.h|#if defined(_WIN32) && 1\n#endif\n|${host_test}"
  "src/dirfile/drive_map.cc|#include <unistd.h>\n|${not_standard}"
  "src/text/dos_text.h|#include <sys/stat.h>\n|${not_standard}"
  "src/app/job.cc|#include <filesystem>\n|${not_standard}"
  "src/app/journal.cc|#  include <windows.h>\n|${not_standard}"
  "src/report/cursor.cc|#include HOST_HEADER\n|${not_standard}"
  "src/report/ansi.h|#include \"app/job.h\"\n|${upward}"
  "src/names/name_store.h|#include \"dirfile/dir_cleaner.h\"\n|${upward}"
  "src/app/dirweed_main.cc|const char* v = getenv(\"NO_COLOR\")\n|${environment}"
  "src/app/journal.cc|std::getenv (\"HOME\")\n|${environment}")
set(index 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 planted)
  list(GET fields 1 text)
  list(GET fields 2 said)
  math(EXPR index "${index} + 1")
  set(root ${scratch}/case${index})
  write_clean_tree(${root})
  file(WRITE ${root}/${planted} "${text}")
  run_check(${root})
  string(FIND "${output}" "${said}:\n  ${planted}: " named)
  if(status EQUAL 0)
    string(APPEND failures "${planted} holding \"${text}\" passes the check\n")
  elseif(named EQUAL -1)
    string(APPEND failures "${planted}: the check failed without naming it under \"${said}\":\n${output}\n")
  endif()
endforeach()

file(REMOVE_RECURSE ${scratch})
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
