# Compiles a one-line source that includes HEADER with the include path and definitions of a
# layer's library, and checks the outcome: EXPECT "compiles", or "refused" (the compiler cannot
# find the header, which is what keeps a layer to its edges).
#
# cmake -DCOMPILER=... -DINCLUDES=a|b|... -DDEFINITIONS=A|B=1|... -DIMPLICIT=/usr/include|...
#       -DHEADER=Servers/X.h -DEXPECT=refused -DWORK=<folder> -P LayerProbe.cmake
# IMPLICIT: the compiler's own include folders, which a build leaves out of the command line
# (given again with -I they would break the standard library's #include_next).
foreach(variable COMPILER INCLUDES HEADER EXPECT WORK)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "LayerProbe: ${variable} not given")
  endif()
endforeach()

string(REPLACE "|" ";" includes "${INCLUDES}")
string(REPLACE "|" ";" definitions "${DEFINITIONS}")
string(REPLACE "|" ";" implicit "${IMPLICIT}")
list(REMOVE_ITEM includes ${implicit})
list(REMOVE_DUPLICATES includes)
set(arguments -std=c++20 -fPIC -fsyntax-only)
foreach(folder IN LISTS includes)
  list(APPEND arguments -I${folder})
endforeach()
foreach(definition IN LISTS definitions)
  list(APPEND arguments -D${definition})
endforeach()

string(MAKE_C_IDENTIFIER "${HEADER}" name)
set(source ${WORK}/probe-${name}.cpp)
file(MAKE_DIRECTORY ${WORK})
if(HEADER MATCHES "^<")
  file(WRITE ${source} "#include ${HEADER}\n")
else()
  file(WRITE ${source} "#include \"${HEADER}\"\n")
endif()
execute_process(COMMAND ${COMPILER} ${arguments} ${source}
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
string(REGEX REPLACE "^<|>$" "" bare "${HEADER}")
string(FIND "${output}" "${bare}" named)

if(EXPECT STREQUAL "compiles")
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "including ${HEADER} should compile, but:\n${output}")
  endif()
elseif(EXPECT STREQUAL "refused")
  if(status EQUAL 0)
    message(FATAL_ERROR "including ${HEADER} compiled, but the graph does not allow it")
  endif()
  if(named EQUAL -1 OR NOT output MATCHES "No such file or directory|file not found")
    message(FATAL_ERROR "including ${HEADER} failed, but not because the header is out of sight:\n${output}")
  endif()
else()
  message(FATAL_ERROR "LayerProbe: EXPECT is compiles or refused, not ${EXPECT}")
endif()
message(STATUS "${HEADER}: ${EXPECT}")
