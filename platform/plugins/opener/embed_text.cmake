# Writes the text of INPUT into OUTPUT as one C++ raw string literal, for a source file to #include
# where an expression stands. Run by the build (cmake -P) whenever INPUT changes.
file(READ "${INPUT}" text)
set(delimiter "vildra_text")
string(FIND "${text}" ")${delimiter}\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} holds the raw-string delimiter )${delimiter}\"")
endif()
file(WRITE "${OUTPUT}.tmp" "R\"${delimiter}(${text})${delimiter}\"\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
