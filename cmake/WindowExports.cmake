# cmake -DNM=<nm> -DCOMPONENT=<libccppwindow.so> -DOUTPUT=<list> -P WindowExports.cmake
#
# Writes the dynamic list a tool program is linked with: the names the window component takes from the
# program that loads it (every name it uses or defines, so that it binds to the program's copies as before),
# and the C++ runtime's throwing, catching and allocating, so that exceptions and memory pass through one
# runtime whichever library they come from. A program exports only these, not its thousands of other names:
# fewer names to map and to search at every start. The file is rewritten only when its text changes, so that
# the programs are linked again only then.
execute_process(COMMAND ${NM} -D ${COMPONENT} OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "WindowExports: ${NM} -D ${COMPONENT} failed")
endif()
string(REPLACE "\n" ";" lines "${symbols}")
set(names "")
foreach(line IN LISTS lines)
  # "<address> <kind> <name>" or "<kind> <name>" for an undefined name; the version after '@' is dropped.
  string(REGEX MATCH "[^ ]+$" name "${line}")
  string(REGEX REPLACE "@.*$" "" name "${name}")
  if(name MATCHES "^[A-Za-z_][A-Za-z0-9_.$]*$")
    list(APPEND names "${name}")
  endif()
endforeach()
list(APPEND names
  "__cxa_*" __gxx_personality_v0 __dynamic_cast "_Znw*" "_Zna*" "_Zdl*" "_Zda*" "_ZTVN10__cxxabiv1*"
  _ZSt9terminatev "_ZSt13set_terminate*" _ZSt13get_terminatev _ZSt10unexpectedv "_ZSt14set_unexpected*"
  "_ZSt15set_new_handler*" _ZSt15get_new_handlerv)
list(REMOVE_DUPLICATES names)
list(SORT names)
set(text "{\n")
foreach(name IN LISTS names)
  string(APPEND text "  ${name};\n")
endforeach()
string(APPEND text "};\n")
set(old "")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUTPUT} "${text}")
endif()
