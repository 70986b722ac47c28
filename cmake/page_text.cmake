# Writes a C++ header that holds an HTML page's inline style and script as
# constants, and the script's hash as a Content-Security-Policy names it:
#   cmake -DSTYLE=page.css -DSCRIPT=page.js -DOUTPUT=page_text.h
#         -P page_text.cmake
# The header declares, in namespace page_text:
#   kStyle       the text that stands between <style> and </style>
#   kScript      the text that stands between <script> and </script>
#   kScriptHash  "sha256-" and the base64 of the SHA-256 of kScript
# Each text is a line break and then its file's bytes, unchanged, so that
# the tags stand on lines of their own; the hash is of that same text.
cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/base64.cmake)

foreach(input STYLE SCRIPT OUTPUT)
  if(NOT DEFINED ${input})
    message(FATAL_ERROR "page_text.cmake needs -D${input}=...")
  endif()
endforeach()

# The text of FILE as the page holds it, checked to stay within its element
# (CLOSING, the end tag that would cut it short) and within the raw string
# literal that carries it.
set(delimiter "page_text")
function(read_page_text out file closing)
  file(READ "${file}" text)
  set(text "\n${text}")
  string(TOLOWER "${text}" lower)
  string(FIND "${lower}" "${closing}" cut)
  if(NOT cut EQUAL -1)
    message(FATAL_ERROR "${file} holds '${closing}', which would end its element early")
  endif()
  string(FIND "${text}" ")${delimiter}\"" cut)
  if(NOT cut EQUAL -1)
    message(FATAL_ERROR "${file} holds ')${delimiter}\"', which would end its C++ literal")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

read_page_text(style "${STYLE}" "</style")
read_page_text(script "${SCRIPT}" "</script")
string(SHA256 script_digest "${script}")
carve_base64_of_hex(script_hash "${script_digest}")

get_filename_component(style_name "${STYLE}" NAME)
get_filename_component(script_name "${SCRIPT}" NAME)
file(WRITE "${OUTPUT}" "// Written by cmake/page_text.cmake from ${style_name} and ${script_name}:
// edit those, not this.
#pragma once

#include <string_view>

namespace page_text {

inline constexpr std::string_view kStyle = R\"${delimiter}(${style})${delimiter}\";

inline constexpr std::string_view kScript = R\"${delimiter}(${script})${delimiter}\";

inline constexpr std::string_view kScriptHash = \"sha256-${script_hash}\";

}  // namespace page_text
")
