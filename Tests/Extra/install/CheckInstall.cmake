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
foreach(f lib/cmake/util_KvornXML/util_KvornXMLConfig.cmake lib/pkgconfig/util_KvornXML.pc)
  if(NOT EXISTS ${prefix}/${f})
    file(GLOB_RECURSE all RELATIVE ${prefix} ${prefix}/*)
    message(FATAL_ERROR "not installed: ${f}\ninstalled: ${all}")
  endif()
endforeach()

# Only the public headers are installed, each of them whole on its own: one that included an
# internal header would not compile from the prefix.
set(inc ${prefix}/include/util_KvornXML)
set(public
  automation/Coercion.h automation/Component.h automation/Date.h automation/Error.h
  automation/Ref.h automation/Text.h automation/TypeInfo.h automation/Unknown.h
  automation/Variant.h
  util_KvornXML/KvornXml.h util_KvornXML/MessageNames.h util_KvornXML/NodeDispatch.h
  util_KvornXML/Server.h util_KvornXML/TypeLib.h util_KvornXML/_KvornXml.h
  xmldom/Dom.h xmldom/DomErrors.h)
file(GLOB_RECURSE installed RELATIVE ${inc} ${inc}/*)
list(SORT installed)
list(SORT public)
if(NOT installed STREQUAL public)
  set(extra ${installed})
  list(REMOVE_ITEM extra ${public})
  set(missing ${public})
  list(REMOVE_ITEM missing ${installed})
  message(FATAL_ERROR "the installed headers are not the public ones\n"
                      "installed but not public: ${extra}\npublic but not installed: ${missing}")
endif()
foreach(h IN LISTS public)
  run(${CXX} -std=c++20 -fsyntax-only -I${inc} -x c++ ${inc}/${h})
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
