# Script run by the layer_boundaries test (cmake -P). For each folder of Src: the headers of
# other layers it may include, by their path below Src/Platform or Src/Utility. Every layer may
# include the support room and the public automation headers; "ALL" is its own layer.
set(automation_public
  automation/Coercion.h automation/Component.h automation/Date.h automation/Error.h
  automation/Ref.h automation/Text.h automation/TypeInfo.h automation/Unknown.h
  automation/Variant.h)
set(util_public
  util_KvornXML/KvornXml.h util_KvornXML/MessageNames.h util_KvornXML/NodeDispatch.h
  util_KvornXML/Server.h util_KvornXML/TypeLib.h util_KvornXML/_KvornXml.h)

function(check_layer dir own)
  cmake_parse_arguments(ARG "" "" "MAY" ${ARGN})
  file(GLOB_RECURSE files ${SOURCE_DIR}/${dir}/*.h ${SOURCE_DIR}/${dir}/*.cpp)
  foreach(f IN LISTS files)
    file(STRINGS ${f} lines REGEX "^#include \"")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" inc "${line}")
      if(NOT inc MATCHES "/")
        continue() # a header beside the file
      endif()
      string(REGEX MATCH "^[^/]+" room "${inc}")
      if(room STREQUAL own OR room STREQUAL "support")
        continue()
      endif()
      list(FIND ARG_MAY "${inc}" at)
      if(at EQUAL -1)
        file(RELATIVE_PATH rel ${SOURCE_DIR} ${f})
        string(APPEND faults "${rel}: includes ${inc}, which is no public header of its layer\n")
      endif()
    endforeach()
  endforeach()
  set(faults "${faults}" PARENT_SCOPE)
endfunction()

set(faults "")
check_layer(Src/Platform/support support)
check_layer(Src/Platform/automation automation)
check_layer(Src/Platform/xmldom xmldom MAY ${automation_public})
check_layer(Src/Utility/util_KvornXML util_KvornXML
  MAY ${automation_public} xmldom/Dom.h xmldom/DomErrors.h xmldom/DirectAccess.h)
check_layer(Src/Tools/kvornxml kvornxml
  MAY ${automation_public} ${util_public} xmldom/Dom.h xmldom/DomErrors.h)
check_layer(Src/Bindings/python python MAY ${automation_public} ${util_public} xmldom/Dom.h)
if(faults)
  message(FATAL_ERROR "layers reached past their public headers:\n${faults}")
endif()
