# Reads a built plug-in module's export table and what it needs from the
# system (ELF: its NEEDED libraries; PE: its DLL imports) with objdump and
# fails on anything a host or a bare machine would trip over:
#   cmake -DMODULE=path -DOBJDUMP=objdump [-DFORMAT=pe] [-DEXPORTS=a;b]
#         [-DRUNTIME=static|dynamic] -P check_exports.cmake
# ELF: the only defined dynamic symbols are EXPORTS (default VSTPluginMain),
#      and with the C++ run-time linked in (RUNTIME static, the default) the
#      module needs only libc, libm and the dynamic loader, so a host built
#      against any C++ run-time loads it (the sanitizer builds link the
#      run-time dynamically: RUNTIME dynamic skips that check).
# PE:  exports exactly EXPORTS (default VSTPluginMain and main), imports only
#      system DLLs (the compiler's run-time DLLs must have been linked in
#      statically).
cmake_minimum_required(VERSION 3.25)

if(NOT DEFINED EXPORTS)
  if(FORMAT STREQUAL "pe")
    set(EXPORTS VSTPluginMain main)
  else()
    set(EXPORTS VSTPluginMain)
  endif()
endif()
list(SORT EXPORTS)

if(NOT EXISTS "${MODULE}")
  message(FATAL_ERROR "no module at ${MODULE}")
endif()

# The lines objdump prints for the module with the given option.
function(objdump_lines option out)
  execute_process(COMMAND ${OBJDUMP} ${option} "${MODULE}" OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} ${option} failed on ${MODULE}")
  endif()
  string(REPLACE "\n" ";" lines "${dump}")
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

if(FORMAT STREQUAL "pe")
  objdump_lines(-p lines)
  set(exports "")
  set(imports "")
  set(inNames OFF)
  foreach(l IN LISTS lines)
    if(l MATCHES "\\[Ordinal/Name Pointer\\] Table")
      set(inNames ON)
    elseif(inNames AND l MATCHES "^[ \t]*\\[ *[0-9]+\\] ([^ \t]+)$")
      list(APPEND exports "${CMAKE_MATCH_1}")
    elseif(inNames)
      set(inNames OFF)
    endif()
    if(l MATCHES "DLL Name: ([^ \t]+)")
      list(APPEND imports "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  list(SORT exports)
  if(NOT exports STREQUAL EXPORTS)
    message(FATAL_ERROR "exports of ${MODULE} are [${exports}], want exactly [${EXPORTS}]")
  endif()
  set(allowed kernel32.dll msvcrt.dll ntdll.dll user32.dll advapi32.dll)
  foreach(dll IN LISTS imports)
    string(TOLOWER "${dll}" lower)
    if(NOT lower IN_LIST allowed AND NOT lower MATCHES "^api-ms-win-")
      message(FATAL_ERROR "${MODULE} imports ${dll}, which a bare Windows does not have (imports: ${imports})")
    endif()
  endforeach()
  message(STATUS "${MODULE}: exports [${exports}], imports [${imports}]")
else()
  objdump_lines(-T lines)
  set(defined "")
  foreach(l IN LISTS lines)
    if(l MATCHES "^[0-9a-f]+ " AND NOT l MATCHES "\\*UND\\*")
      string(REGEX MATCH "[^ \t]+$" name "${l}")
      list(APPEND defined "${name}")
    endif()
  endforeach()
  list(SORT defined)
  if(NOT defined STREQUAL EXPORTS)
    message(FATAL_ERROR "${MODULE} exports [${defined}], want only [${EXPORTS}]")
  endif()
  set(needed "")
  objdump_lines(-p lines)
  foreach(l IN LISTS lines)
    if(l MATCHES "^[ \t]*NEEDED[ \t]+([^ \t]+)$")
      list(APPEND needed "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  if(NOT RUNTIME STREQUAL "dynamic")
    set(allowed libc.so.6 libm.so.6 ld-linux-x86-64.so.2)
    foreach(library IN LISTS needed)
      if(NOT library IN_LIST allowed)
        message(FATAL_ERROR "${MODULE} needs ${library}; a module needs only [${allowed}] "
                            "(the C++ run-time must have been linked in statically; needs: ${needed})")
      endif()
    endforeach()
  endif()
  message(STATUS "${MODULE}: exports [${defined}], needs [${needed}]")
endif()
