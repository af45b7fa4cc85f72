# The Windows package: `cpack -G ZIP` in a Windows build folder gives
# dirweed-<version>-win64.zip, with one folder of that name holding
# dirweed.exe (stripped), the manual as plain text (dirweed.txt) and
# README.txt, both with CR LF line ends for Notepad. Nothing else goes in:
# the zip installs only the "zip" component, which a plain `cmake --install`
# leaves out.
#
# Run as a script (cmake -P), this file renders the manual page as text:
#   cmake -DMANUAL_PAGE=doc/dirweed.1 -DMANUAL_TEXT=dirweed.txt
#         -DMANUAL_RENDERER=/usr/bin/groff -P cmake/windows_package.cmake

if(CMAKE_SCRIPT_MODE_FILE)
  get_filename_component(renderer_name "${MANUAL_RENDERER}" NAME)
  if(renderer_name MATCHES "^groff")
    # -c: overstrikes, not escape sequences; -b -u: and not even those.
    # The Windows text (-rW=1): its own examples and variables, no
    # hyphenation and a ragged right edge (so a search for a message finds
    # it whole), lines of at most 79 columns for Notepad and cmd (a bullet takes
    # two columns where groff counts one).
    set(render "${MANUAL_RENDERER}" -man -Tascii -P-c -P-b -P-u -rW=1 -rHY=0 -rLL=77n
        "${MANUAL_PAGE}")
  else()
    set(render "${MANUAL_RENDERER}" -T ascii -O width=79 "${MANUAL_PAGE}")
  endif()
  execute_process(COMMAND ${render}
    OUTPUT_VARIABLE text
    ERROR_VARIABLE said
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR text STREQUAL "")
    message(FATAL_ERROR "rendering ${MANUAL_PAGE} failed (${status}): ${said}")
  endif()
  # Whatever overstrike is left (mandoc's bold and underline) goes: the
  # character before a backspace is dropped.
  string(ASCII 8 backspace)
  string(REGEX REPLACE "[^\n]${backspace}" "" text "${text}")
  string(REPLACE "\r" "" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE "${MANUAL_TEXT}" "${text}")
  return()
endif()

set(DIRWEED_ZIP_COMPONENT zip)

find_program(DIRWEED_MANUAL_RENDERER NAMES groff mandoc
  DOC "groff or mandoc, to render the manual page as text for the zip")
set(DIRWEED_MANUAL_TEXT ${CMAKE_CURRENT_BINARY_DIR}/dirweed.txt)
if(DIRWEED_MANUAL_RENDERER)
  add_custom_command(
    OUTPUT ${DIRWEED_MANUAL_TEXT}
    COMMAND ${CMAKE_COMMAND}
      -DMANUAL_PAGE=${CMAKE_CURRENT_SOURCE_DIR}/doc/dirweed.1
      -DMANUAL_TEXT=${DIRWEED_MANUAL_TEXT}
      -DMANUAL_RENDERER=${DIRWEED_MANUAL_RENDERER}
      -P ${CMAKE_CURRENT_LIST_FILE}
    DEPENDS doc/dirweed.1 ${CMAKE_CURRENT_LIST_FILE}
    COMMENT "Rendering the manual page as text"
    VERBATIM)
  add_custom_target(dirweed_manual_text ALL DEPENDS ${DIRWEED_MANUAL_TEXT})
else()
  message(WARNING "Neither groff nor mandoc was found: the manual text "
    "(dirweed.txt) is not made, and `cpack -G ZIP` will fail for want of it.")
endif()

configure_file(doc/README-windows.txt ${CMAKE_CURRENT_BINARY_DIR}/README.txt
  @ONLY NEWLINE_STYLE CRLF)

install(TARGETS dirweed RUNTIME DESTINATION .
  COMPONENT ${DIRWEED_ZIP_COMPONENT} EXCLUDE_FROM_ALL)
install(FILES ${DIRWEED_MANUAL_TEXT} ${CMAKE_CURRENT_BINARY_DIR}/README.txt
  DESTINATION .
  COMPONENT ${DIRWEED_ZIP_COMPONENT} EXCLUDE_FROM_ALL)

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(CPACK_SYSTEM_NAME win64)
else()
  set(CPACK_SYSTEM_NAME win32)
endif()
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME dirweed)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME
  ${CPACK_PACKAGE_NAME}-${CPACK_PACKAGE_VERSION}-${CPACK_SYSTEM_NAME})
# One folder named as the zip, so unpacking puts nothing loose beside it.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
# Build folder, project, component, folder in the package: the zip's files
# only, not the Unix layout of the ordinary install.
set(CPACK_INSTALL_CMAKE_PROJECTS
  "${CMAKE_CURRENT_BINARY_DIR};dirweed;${DIRWEED_ZIP_COMPONENT};/")
# CMAKE_STRIP is the toolchain's strip (x86_64-w64-mingw32-strip).
set(CPACK_STRIP_FILES ON)
