# One static library a layer of src/, linked along the graph in Layers.cmake.
#
# Each library sees only its own folder and the folders its links expose: every layer gets a
# staged include folder in the build tree (layers/<library>/) holding a link to its folder, and
# a library's include path is its own staged folder plus those of the layers it links (PUBLIC
# edges pass theirs on). An #include of a folder outside the graph then fails to compile.
# Sources are globbed a folder at a time, so a file added to a folder lands in its library.

set(YENDAR_LAYERS)

# Called by Layers.cmake, once a layer; a layer names only layers above it.
function(yendar_layer folder library)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "PUBLIC;PRIVATE")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "Layers.cmake: ${folder}: words outside PUBLIC and PRIVATE: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  foreach(dependency IN LISTS arg_PUBLIC arg_PRIVATE)
    if(NOT dependency IN_LIST YENDAR_LAYERS)
      message(FATAL_ERROR "Layers.cmake: ${folder} names ${dependency}, which is not a layer above it")
    endif()
  endforeach()
  if(NOT IS_DIRECTORY ${CMAKE_SOURCE_DIR}/src/${folder})
    message(FATAL_ERROR "Layers.cmake: no folder src/${folder}")
  endif()
  set(YENDAR_LAYERS ${YENDAR_LAYERS} ${folder} PARENT_SCOPE)
  set(YENDAR_LAYER_LIBRARY_${folder} ${library} PARENT_SCOPE)
  set(YENDAR_LAYER_PUBLIC_${folder} ${arg_PUBLIC} PARENT_SCOPE)
  set(YENDAR_LAYER_PRIVATE_${folder} ${arg_PRIVATE} PARENT_SCOPE)
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/Layers.cmake)

set(YENDAR_LAYER_STAGE ${CMAKE_BINARY_DIR}/layers)
# Only links live there; removing them never touches the sources they point to.
file(REMOVE_RECURSE ${YENDAR_LAYER_STAGE})

# The layers nested in `folder` (Platform holds Platform/Linux), as names inside it.
function(yendar_nested_layers folder out)
  set(nested)
  foreach(other IN LISTS YENDAR_LAYERS)
    if(other MATCHES "^${folder}/([^/]+)")
      list(APPEND nested ${CMAKE_MATCH_1})
    endif()
  endforeach()
  set(${out} ${nested} PARENT_SCOPE)
endfunction()

# Stages `folder` under `root`: a link to src/<folder>, or, when other layers sit inside it, a
# folder of links to each of its entries but those layers.
function(yendar_stage_layer folder root)
  get_filename_component(parent ${root}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  yendar_nested_layers(${folder} nested)
  if(NOT nested)
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/${folder} ${root}/${folder} SYMBOLIC)
    return()
  endif()
  file(MAKE_DIRECTORY ${root}/${folder})
  file(GLOB entries LIST_DIRECTORIES true RELATIVE ${CMAKE_SOURCE_DIR}/src/${folder}
    ${CMAKE_SOURCE_DIR}/src/${folder}/*)
  foreach(entry IN LISTS entries)
    if(NOT entry IN_LIST nested)
      file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/${folder}/${entry} ${root}/${folder}/${entry} SYMBOLIC)
    endif()
  endforeach()
endfunction()

foreach(folder IN LISTS YENDAR_LAYERS)
  set(library ${YENDAR_LAYER_LIBRARY_${folder}})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/src/${folder}/*.cpp ${CMAKE_SOURCE_DIR}/src/${folder}/*.h)
  yendar_nested_layers(${folder} nested)
  foreach(inner IN LISTS nested)
    list(FILTER sources EXCLUDE REGEX "/src/${folder}/${inner}/")
  endforeach()
  # A program's entry point is not part of its layer's library.
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")

  add_library(${library} STATIC ${sources})
  # moc's depfile names only the headers it saw last time: a header added since would not
  # bring it back. The list below changes with the folder's files, and moc depends on it.
  string(REPLACE ";" "\n" listing "${sources}")
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/layer-sources/${library}.txt CONTENT "${listing}\n")
  set_property(TARGET ${library} APPEND PROPERTY AUTOGEN_TARGET_DEPENDS ${CMAKE_BINARY_DIR}/layer-sources/${library}.txt)
  yendar_stage_layer(${folder} ${YENDAR_LAYER_STAGE}/${library})
  target_include_directories(${library} PUBLIC ${YENDAR_LAYER_STAGE}/${library})
  foreach(scope PUBLIC PRIVATE)
    foreach(dependency IN LISTS YENDAR_LAYER_${scope}_${folder})
      target_link_libraries(${library} ${scope} ${YENDAR_LAYER_LIBRARY_${dependency}})
    endforeach()
  endforeach()
endforeach()

# Links `target` to the library of the layer `folder` and to every layer that layer links, so
# it sees what the layer's own code sees (the program's main.cpp, a folder's tests).
function(yendar_link_layer target folder)
  target_link_libraries(${target} PRIVATE ${YENDAR_LAYER_LIBRARY_${folder}})
  foreach(dependency IN LISTS YENDAR_LAYER_PUBLIC_${folder} YENDAR_LAYER_PRIVATE_${folder})
    target_link_libraries(${target} PRIVATE ${YENDAR_LAYER_LIBRARY_${dependency}})
  endforeach()
endfunction()
