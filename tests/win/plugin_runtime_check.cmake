# Checks what the linker put into the plug-in (its map) and what it imports:
# no piece of the toolchain's runtime that keeps something per load of the
# module after an unload (the threads library, the exception runtime and its
# unwinder, emulated TLS, thread-safe static guards), and no DLL but the
# system's. Run as: cmake -DMAP=<map> -DPLUGIN=<prm> -DOBJDUMP=<objdump> -P this.
file(READ "${MAP}" map)
string(FIND "${map}" "Discarded input sections" end)
string(SUBSTRING "${map}" 0 ${end} members)
string(REGEX MATCHALL
       "lib(win)?pthread\\.a\\([^)]*\\)|libgcc_eh\\.a\\([^)]*\\)|libstdc\\+\\+\\.a\\((eh_[a-z_]+|guard|functexcept|emutls)\\.o\\)"
       carried "${members}")
list(REMOVE_DUPLICATES carried)
if(carried)
  list(JOIN carried "\n  " text)
  message(FATAL_ERROR "the plug-in carries runtime pieces that outlive an unload:\n  ${text}")
endif()
execute_process(COMMAND ${OBJDUMP} -p "${PLUGIN}" OUTPUT_VARIABLE headers RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${PLUGIN} failed")
endif()
string(REGEX MATCHALL "DLL Name: [^\n]*" imports "${headers}")
foreach(line ${imports})
  string(REPLACE "DLL Name: " "" dll "${line}")
  string(TOUPPER "${dll}" dll)
  if(NOT dll MATCHES "^(KERNEL32|USER32|MSVCRT)\\.DLL$")
    message(FATAL_ERROR "the plug-in imports ${dll}")
  endif()
endforeach()
message(STATUS "plug-in runtime: no per-load runtime pieces; imports: ${imports}")
