# Script run by the install_package_client test (cmake -P, see ../CMakeLists.txt); not
# part of the configuration.
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " cmd "${ARGN}")
    message(FATAL_ERROR "failed (${rc}): ${cmd}\n${out}\n${err}")
  endif()
  set(last_output "${out}" PARENT_SCOPE)
endfunction()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
foreach(f include/util_KvornXML/util_KvornXML/KvornXml.h include/util_KvornXML/automation/Variant.h
    include/util_KvornXML/xmldom/Dom.h lib/cmake/util_KvornXML/util_KvornXMLConfig.cmake
    lib/pkgconfig/util_KvornXML.pc)
  if(NOT EXISTS ${prefix}/${f})
    file(GLOB_RECURSE all RELATIVE ${prefix} ${prefix}/*)
    message(FATAL_ERROR "not installed: ${f}\ninstalled: ${all}")
  endif()
endforeach()

# The CMake package, from a build directory that knows nothing of the source tree.
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/Examples/client -B ${WORK_DIR}/client -G ${GENERATOR}
    -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_BUILD_TYPE=Release)
run(${CMAKE_COMMAND} --build ${WORK_DIR}/client)
run(${WORK_DIR}/client/kvorn_client)
foreach(want "<KvornMSG version=\"3.0\"><Header>" "\t\t<Date>")
  string(FIND "${last_output}" "${want}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the client's output lacks '${want}':\n${last_output}")
  endif()
endforeach()

# The pkg-config file.
find_program(PKG_CONFIG pkg-config)
if(PKG_CONFIG)
  set(ENV{PKG_CONFIG_PATH} ${prefix}/lib/pkgconfig)
  run(${PKG_CONFIG} --cflags --libs util_KvornXML)
  string(STRIP "${last_output}" flags)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  set(extra)
  if(SANITIZE)
    set(extra -fsanitize=${SANITIZE})
  endif()
  run(${CXX} -std=c++20 ${SOURCE_DIR}/Examples/client/main.cpp ${flags} ${extra}
      -o ${WORK_DIR}/kvorn_client_pc)
  run(${WORK_DIR}/kvorn_client_pc)
endif()
