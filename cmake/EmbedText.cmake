# Turns a text file into a C++ source that defines it as a character array, ended by a NUL:
#   cmake -DINPUT=FILE -DOUTPUT=FILE.cc -DNAMESPACE=NS -DSYMBOL=NAME -P EmbedText.cmake
# defines `extern const char NS::NAME[]` with the file's bytes. The output is rewritten only
# when its text changes, so that an unchanged input rebuilds nothing.
foreach(var INPUT OUTPUT NAMESPACE SYMBOL)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "EmbedText.cmake needs -D${var}=...")
  endif()
endforeach()
file(READ "${INPUT}" hex HEX)
# Sixteen bytes a line keeps the generated file readable in a diff or a debugger.
string(REGEX REPLACE "(................................)" "\\1\n    " hex "${hex}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
get_filename_component(name "${INPUT}" NAME)
file(WRITE "${OUTPUT}.new"
     "// Generated from ${name} when the program is built (cmake/EmbedText.cmake); do not edit.\n"
     "namespace ${NAMESPACE} {\n"
     "extern const char ${SYMBOL}[];\n"
     "const char ${SYMBOL}[] = {\n    ${bytes}'\\0'};\n"
     "}  // namespace ${NAMESPACE}\n")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
