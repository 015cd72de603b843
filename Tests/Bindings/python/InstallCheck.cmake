# Script of the python.install_package test (cmake -P): installs the build into a fresh prefix
# and runs the documented import check with PYTHONPATH=<prefix>/<package dir>, from a working
# directory that holds nothing of the source or build trees.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/cwd)
set(prefix ${WORK_DIR}/prefix)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${rc}):\n${out}\n${err}")
endif()
foreach(f __init__.py _native.pyi py.typed)
  if(NOT EXISTS ${prefix}/${PACKAGE_DIR}/kvornxml/${f})
    message(FATAL_ERROR "not installed: ${PACKAGE_DIR}/kvornxml/${f}")
  endif()
endforeach()

set(check [=[
import kvornxml, os
assert kvornxml.__file__.startswith(os.environ["PYTHONPATH"]), kvornxml.__file__
m = kvornxml.Dispatch('util_KvornXML.KvornXml')
m.Generate('Header/Date', '2026-12-22')
assert m.Query('Header/Date') == '2026-12-22'
assert m.Delete('Header/Date') == '/KvornMSG/Header/Date'
e = kvornxml.KvornXml()
e.XML = m.XML
print(e.XML)
]=])
set(env PYTHONPATH=${prefix}/${PACKAGE_DIR} PYTHONDONTWRITEBYTECODE=1)
if(PRELOAD)
  list(APPEND env LD_PRELOAD=${PRELOAD} ASAN_OPTIONS=detect_leaks=1:malloc_context_size=2
    LSAN_OPTIONS=suppressions=${SUPPRESSIONS}:print_suppressions=0)
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env ${env} ${PYTHON} -c "${check}"
  WORKING_DIRECTORY ${WORK_DIR}/cwd RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out MATCHES "<KvornMSG><Header/></KvornMSG>")
  message(FATAL_ERROR "the installed package failed (${rc}):\n${out}\n${err}")
endif()
