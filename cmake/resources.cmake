# The program's resources are data files, embedded into the executable at build time: the
# generated source is EMBED_OUT.
file(GLOB ROTALUNE_RESOURCE_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/*.rsrc)
set(EMBED_OUT ${CMAKE_BINARY_DIR}/generated/embedded_resources.cpp)
add_custom_command(
  OUTPUT ${EMBED_OUT}
  COMMAND ${CMAKE_COMMAND} -DOUT=${EMBED_OUT} "-DINPUTS=${ROTALUNE_RESOURCE_FILES}" -DVERSION=${PROJECT_VERSION}
          -P ${CMAKE_SOURCE_DIR}/cmake/embed.cmake
  DEPENDS ${ROTALUNE_RESOURCE_FILES} ${CMAKE_SOURCE_DIR}/cmake/embed.cmake
  VERBATIM)
