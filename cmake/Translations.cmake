# Writes one German table in JUCE's localised-strings format: the two header
# lines, then the entries of every source file in order. The file is only
# touched when its content changes.
function(quarn_write_table out)
    set(text "language: German\ncountries: de at ch li lu\n\n")
    foreach(src IN LISTS ARGN)
        file(READ "${src}" part)
        get_filename_component(name "${src}" NAME)
        string(APPEND text "// ${name}\n${part}\n")
    endforeach()
    file(WRITE "${out}.tmp" "${text}")
    configure_file("${out}.tmp" "${out}" COPYONLY)
endfunction()
