# Run by orvanta_embed_texts at build time: writes one text file as a C++ raw string constant.
# -DINPUT=<file> -DOUTPUT=<header> -DNAMESPACE=<ns> -DSYMBOL=<identifier> -DORIGIN=<shown path>
set(delimiter "orvanta_text")
file(READ "${INPUT}" content)
string(FIND "${content}" ")${delimiter}\"" clash)
if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${INPUT} contains the raw string delimiter )${delimiter}\"")
endif()
file(WRITE "${OUTPUT}.tmp"
    "// Generated from ${ORIGIN} at build time; edit that file instead.\n"
    "#pragma once\n\n"
    "namespace ${NAMESPACE} {\n"
    "inline constexpr char ${SYMBOL}[] = R\"${delimiter}(${content})${delimiter}\";\n"
    "} // namespace ${NAMESPACE}\n")
execute_process(COMMAND "${CMAKE_COMMAND}" -E copy_if_different "${OUTPUT}.tmp" "${OUTPUT}")
file(REMOVE "${OUTPUT}.tmp")
