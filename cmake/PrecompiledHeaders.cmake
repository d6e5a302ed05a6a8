# The framework's headers are most of what every translation unit above the engine parses: a few
# seconds a file, in each of the three trees scripts/test.sh builds. They are parsed once per
# target instead, into a precompiled header.
#
# Only where it hides nothing: the framework's own module sources must come first in their unit
# (they refuse to be compiled after its headers), and the sources of model/, dsp/, engine/ and
# content/ may not see the framework's processor or GUI modules (Layers.IncludesPointOneWay checks
# their includes by text), so they keep compiling against exactly what they include. Files added
# later to any folder are sorted by the same folder rule.
option(QORV_PRECOMPILED_HEADERS "Precompile the framework's headers for the library above the engine and for the tests" ON)

# The headers that the processor, the editor and the tests include, with all the framework
# modules they pull in.
set(QORV_PCH_FRAMEWORK_HEADERS
    <juce_audio_processors/juce_audio_processors.h>
    <juce_audio_formats/juce_audio_formats.h>)

# qorv_precompile_framework_headers(TARGET [EXTRA_HEADERS...]): gives TARGET a precompiled header
# of the framework (and of EXTRA_HEADERS), skipped for the framework's module sources and for the
# sources of the layers below core/. Call it in the folder that made TARGET.
function(qorv_precompile_framework_headers target)
    if(NOT QORV_PRECOMPILED_HEADERS)
        return()
    endif()
    target_precompile_headers(${target} PRIVATE ${QORV_PCH_FRAMEWORK_HEADERS} ${ARGN})

    get_target_property(modules_dir juce::juce_core INTERFACE_JUCE_MODULE_PATH)
    file(GLOB module_sources "${modules_dir}/*/*.cpp")
    set_source_files_properties(${module_sources} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)

    get_target_property(sources ${target} SOURCES)
    foreach(src IN LISTS sources)
        get_filename_component(path "${src}" ABSOLUTE)
        file(RELATIVE_PATH path "${PROJECT_SOURCE_DIR}" "${path}")
        if(path MATCHES "^(model|dsp|engine|content)/")
            set_source_files_properties(${src} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
        endif()
    endforeach()
endfunction()
