# kaltor_embed_texts(target NAMESPACE ns FILES a.cl b.cl ...)
# Embeds each text file into the target as `const char ns::<stem>Source[]`
# (the stem with every character that is not a letter or digit dropped),
# regenerated whenever the file changes.
set(KALTOR_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/KaltorEmbedText.cmake)
function(kaltor_embed_texts target)
  cmake_parse_arguments(E "" "NAMESPACE" "FILES" ${ARGN})
  foreach(file ${E_FILES})
    get_filename_component(stem ${file} NAME_WE)
    string(REGEX REPLACE "[^A-Za-z0-9]" "" stem "${stem}")
    set(out ${CMAKE_CURRENT_BINARY_DIR}/embedded/${stem}Source.cpp)
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -DIN=${file} -DOUT=${out} -DSYMBOL=${stem}Source
              -DNAMESPACE=${E_NAMESPACE} -P ${KALTOR_EMBED_SCRIPT}
      DEPENDS ${file} ${KALTOR_EMBED_SCRIPT}
      COMMENT "Embedding ${stem}"
      VERBATIM)
    target_sources(${target} PRIVATE ${out})
  endforeach()
endfunction()
