# A small VST3 host of our own (JUCE's hosting, compiled separately from the
# product) that loads the built bundle the way a host does.
juce_add_console_app(quarn_vst3_host PRODUCT_NAME "quarn_vst3_host")
juce_generate_juce_header(quarn_vst3_host)
target_sources(quarn_vst3_host PRIVATE
    "${CMAKE_CURRENT_SOURCE_DIR}/tests/host/Vst3HostTest.cpp"
    "${CMAKE_CURRENT_SOURCE_DIR}/tests/support/XErrorHandler.cpp")
target_include_directories(quarn_vst3_host PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/tests")
target_compile_definitions(quarn_vst3_host PRIVATE QUARN_PRESETS_DIR="${CMAKE_CURRENT_SOURCE_DIR}/content/ampsim/presets")
target_compile_definitions(quarn_vst3_host PRIVATE
    JUCE_PLUGINHOST_VST3=1
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_STANDALONE_APPLICATION=1
    DONT_SET_USING_JUCE_NAMESPACE=1)
target_link_libraries(quarn_vst3_host PRIVATE
    juce::juce_audio_processors
    juce::juce_audio_utils
    GTest::gtest
    X11
    juce::juce_recommended_config_flags)
add_dependencies(quarn_vst3_host QuarnRig_VST3)
set(QUARN_VST3_BUNDLE "$<TARGET_GENEX_EVAL:QuarnRig_VST3,$<TARGET_PROPERTY:QuarnRig_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>")
add_test(NAME vst3_host COMMAND quarn_vst3_host "${QUARN_VST3_BUNDLE}")
set_tests_properties(vst3_host PROPERTIES LABELS host TIMEOUT 600)

# The standalone program starts under Xvfb, shows its window and quits; the layout
# probe tells the smoke test where the program's editor puts what it clicks.
add_executable(quarn_layout_probe
    "${CMAKE_CURRENT_SOURCE_DIR}/tests/gui/LayoutProbe.cpp"
    "${CMAKE_CURRENT_SOURCE_DIR}/tests/support/XErrorHandler.cpp")
quarn_link_product(quarn_layout_probe)
target_link_libraries(quarn_layout_probe PRIVATE X11)
find_program(QUARN_XVFB_RUN xvfb-run)
if(QUARN_XVFB_RUN)
    set(QUARN_STANDALONE "$<TARGET_GENEX_EVAL:QuarnRig_Standalone,$<TARGET_PROPERTY:QuarnRig_Standalone,JUCE_PLUGIN_ARTEFACT_FILE>>")
    add_test(NAME standalone_smoke
        COMMAND ${QUARN_XVFB_RUN} -a -s "-screen 0 1600x1000x24"
                bash "${CMAKE_CURRENT_SOURCE_DIR}/tests/gui/standalone_smoke.sh" "${QUARN_STANDALONE}"
                "${CMAKE_CURRENT_BINARY_DIR}/screenshots" "$<TARGET_FILE:quarn_layout_probe>")
    set_tests_properties(standalone_smoke PROPERTIES LABELS gui TIMEOUT 300 RUN_SERIAL TRUE)
endif()
