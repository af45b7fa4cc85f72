# Checks the include graph of src/: a file of one layer includes headers of
# its own layer and of the layers below it only. Above the platform layer
# nothing knows which host it runs on: no file there tests _WIN32, and the
# only system headers it includes are the standard C++ and C ones below
# (not <filesystem> or <fstream> either: files go through the platform).
# Nor does it read the environment itself: the platform hands it over. The
# program's entry point, src/app/main.cc, may do all of these. Run as
#   cmake -DSOURCE_DIR=<tree> -P check_layers.cmake
# Tests (*_test.cc) are left out: they may reach any layer and any host.
set(layers platform report text names dirfile app)
set(standard_headers
  algorithm array atomic cassert cctype cerrno chrono cinttypes climits
  cmath cstdarg cstddef cstdint cstdio cstdlib cstring ctime deque
  functional initializer_list iterator limits list map memory new numeric
  optional random set sstream string string_view tuple type_traits
  unordered_map unordered_set utility vector
  assert.h ctype.h errno.h inttypes.h limits.h stdarg.h stddef.h stdint.h
  stdio.h stdlib.h string.h time.h)
set(upward "")
set(hosted "")
set(host_tests "")
set(environment_reads "")
list(LENGTH layers count)
math(EXPR last "${count} - 1")
foreach(index RANGE ${last})
  list(GET layers ${index} layer)
  file(GLOB files ${SOURCE_DIR}/src/${layer}/*.cc ${SOURCE_DIR}/src/${layer}/*.h)
  foreach(file ${files})
    if(file MATCHES "_test\\.cc$")
      continue()
    endif()
    file(RELATIVE_PATH relative ${SOURCE_DIR} ${file})
    set(above_host FALSE)
    if(NOT layer STREQUAL "platform" AND NOT relative STREQUAL "src/app/main.cc")
      set(above_host TRUE)
    endif()
    file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include")
    foreach(line ${includes})
      if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"")
        if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([a-z_]+)/")
          list(FIND layers ${CMAKE_MATCH_1} target)
          if(target GREATER index)
            string(APPEND upward "  ${relative}: ${line}\n")
          endif()
        endif()
      elseif(line MATCHES "^[ \t]*#[ \t]*include[ \t]*<([^>]*)>")
        list(FIND standard_headers "${CMAKE_MATCH_1}" found)
        if(found EQUAL -1 AND above_host)
          string(APPEND hosted "  ${relative}: ${line}\n")
        endif()
      elseif(above_host)
        # An include of a macro's expansion could name any header.
        string(APPEND hosted "  ${relative}: ${line}\n")
      endif()
    endforeach()
    if(above_host)
      file(STRINGS ${file} tests REGEX "_WIN32")
      foreach(line ${tests})
        string(APPEND host_tests "  ${relative}: ${line}\n")
      endforeach()
      file(STRINGS ${file} reads REGEX "getenv[ \t]*\\(")
      foreach(line ${reads})
        string(APPEND environment_reads "  ${relative}: ${line}\n")
      endforeach()
    endif()
  endforeach()
endforeach()
set(failed FALSE)
# Says each kind of crossing found, under its heading.
macro(say_crossings found heading)
  if(${found})
    message("${heading}:\n${${found}}")
    set(failed TRUE)
  endif()
endmacro()
say_crossings(upward "Includes of a higher layer")
say_crossings(hosted "Headers outside the platform layer that are not standard C++ or C")
say_crossings(host_tests "Tests of the host outside the platform layer")
say_crossings(environment_reads "Reads of the environment outside the platform layer")
if(failed)
  message(FATAL_ERROR "the layers of src/ are crossed")
endif()
