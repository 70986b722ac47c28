# The build's own base64 and the header that cmake/page_text.cmake writes
# from a page's style and script, checked against values made elsewhere
# (RFC 4648's examples, `openssl dgst -sha256 -binary | base64`).
#   cmake -DSOURCE_DIR=... -DSCRATCH=... -P page_text_test.cmake
include(${SOURCE_DIR}/cmake/base64.cmake)
set(failures 0)
macro(fail)
  message(SEND_ERROR ${ARGN})
  math(EXPR failures "${failures} + 1")
endmacro()

# Text and its base64: the padding of one and two bytes left, and digests
# whose base64 holds '+' and '/'.
set(cases
  "|"
  "f|Zg=="
  "fo|Zm8="
  "foo|Zm9v"
  "foob|Zm9vYg=="
  "fooba|Zm9vYmE="
  "foobar|Zm9vYmFy")
foreach(case IN LISTS cases)
  string(FIND "${case}" "|" bar)
  string(SUBSTRING "${case}" 0 ${bar} text)
  math(EXPR after "${bar} + 1")
  string(SUBSTRING "${case}" ${after} -1 expected)
  string(HEX "${text}" hex)
  carve_base64_of_hex(got "${hex}")
  if(NOT got STREQUAL expected)
    fail("base64 of '${text}': ${got}, not ${expected}")
  endif()
endforeach()
foreach(case "|47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU="
             "abc|ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=")
  string(FIND "${case}" "|" bar)
  string(SUBSTRING "${case}" 0 ${bar} text)
  math(EXPR after "${bar} + 1")
  string(SUBSTRING "${case}" ${after} -1 expected)
  string(SHA256 digest "${text}")
  carve_base64_of_hex(got "${digest}")
  if(NOT got STREQUAL expected)
    fail("base64 of the SHA-256 of '${text}': ${got}, not ${expected}")
  endif()
endforeach()

# Writes STYLE_TEXT and SCRIPT_TEXT to files, runs page_text.cmake on them
# and leaves its exit code in `result` and the header in `header`.
function(write_page_text style_text script_text)
  file(REMOVE_RECURSE "${SCRATCH}")
  file(WRITE "${SCRATCH}/page.css" "${style_text}")
  file(WRITE "${SCRATCH}/page.js" "${script_text}")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DSTYLE=${SCRATCH}/page.css -DSCRIPT=${SCRATCH}/page.js
            -DOUTPUT=${SCRATCH}/page_text.h -P ${SOURCE_DIR}/cmake/page_text.cmake
    RESULT_VARIABLE code OUTPUT_QUIET ERROR_QUIET TIMEOUT 60)
  set(header "")
  if(EXISTS "${SCRATCH}/page_text.h")
    file(READ "${SCRATCH}/page_text.h" header)
  endif()
  set(result "${code}" PARENT_SCOPE)
  set(header "${header}" PARENT_SCOPE)
endfunction()

# Every byte as it stands, also those that CMake or C++ would read as more
# than themselves; the hash is of the script's text with its leading line
# break, as the page holds it:
#   printf '\nvar a = "${x};@x@\\\\";\n' | openssl dgst -sha256 -binary | base64
set(style "p::after { content: \"\\\\a;\"; } /* \${x} @x@ */")
set(script "var a = \"\${x};@x@\\\\\";\n")
write_page_text("${style}" "${script}")
if(NOT result EQUAL 0)
  fail("page_text.cmake fails on a plain style and script")
endif()
foreach(expected
    "kStyle = R\"page_text(\n${style})page_text\";"
    "kScript = R\"page_text(\n${script})page_text\";"
    "kScriptHash = \"sha256-nTphKJ39BAzt6snJZMUYnhPy9oGm9fryuqe4EhNn7dI=\";")
  string(FIND "${header}" "${expected}" at)
  if(at EQUAL -1)
    fail("the header lacks: ${expected}\nit holds:\n${header}")
  endif()
endforeach()

# Text that would end its element or its literal early is refused, and no
# header is left. (No case holds a ';', which would split the list.)
set(refused
  "p {}|</SCRIPT>"
  "</style>|f()"
  "p {}|f(\")page_text\")"
  "/* )page_text\" */|f()")
foreach(case IN LISTS refused)
  string(FIND "${case}" "|" bar)
  string(SUBSTRING "${case}" 0 ${bar} style_text)
  math(EXPR after "${bar} + 1")
  string(SUBSTRING "${case}" ${after} -1 script_text)
  write_page_text("${style_text}" "${script_text}")
  if(result EQUAL 0 OR NOT header STREQUAL "")
    fail("page_text.cmake takes style '${style_text}' and script '${script_text}'")
  endif()
endforeach()

file(REMOVE_RECURSE "${SCRATCH}")
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} checks failed")
endif()
