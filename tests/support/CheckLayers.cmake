# Fails when a source file of one layer includes a header of a layer above it. The layers, from
# the bottom: model (the parameter table and the tables shared by all) <- dsp (primitives) <-
# engine <- content <- core (processor, state, MIDI map, band) <- ui <- plugin (where the
# processor meets its editor). Framework headers are checked too: below core nothing may use the
# framework's processor or GUI modules, so the DSP and the content stay testable on their own.
# Run as: cmake -DSOURCE_DIR=<top> -P CheckLayers.cmake


set(layers model dsp engine content core ui plugin)
# Framework modules a layer may not include, by layer.
set(forbidden_model   "juce_")
set(forbidden_dsp     "juce_")
set(forbidden_engine  "juce_audio_processors|juce_gui_basics|juce_gui_extra|juce_graphics|juce_audio_utils|juce_events")
set(forbidden_content "juce_audio_processors|juce_gui_basics|juce_gui_extra|juce_graphics|juce_audio_utils")
set(forbidden_core    "juce_gui_basics|juce_gui_extra|juce_graphics|juce_audio_utils")

set(faults "")
list(LENGTH layers count)
math(EXPR last "${count} - 1")
foreach(rank RANGE ${last})
    list(GET layers ${rank} layer)
    # The layers above this one.
    set(above "")
    math(EXPR next "${rank} + 1")
    if(next LESS_EQUAL last)
        foreach(upper RANGE ${next} ${last})
            list(GET layers ${upper} name)
            list(APPEND above ${name})
        endforeach()
    endif()
    list(JOIN above "|" above_pattern)

    file(GLOB_RECURSE files "${SOURCE_DIR}/${layer}/*.h" "${SOURCE_DIR}/${layer}/*.cpp")
    foreach(file IN LISTS files)
        file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include")
        foreach(line IN LISTS includes)
            if(above_pattern AND line MATCHES "[\"<](${above_pattern})/")
                list(APPEND faults "${file}: ${layer} includes a layer above it: ${line}")
            endif()
            if(DEFINED forbidden_${layer} AND line MATCHES "<(${forbidden_${layer}})")
                list(APPEND faults "${file}: ${layer} includes a framework module it may not use: ${line}")
            endif()
        endforeach()
    endforeach()
endforeach()

# The editor sees the audio only through the published telemetry and the processor's calls: no
# file under ui/ names the engine object or includes an engine header other than the telemetry's.
file(GLOB_RECURSE ui_files "${SOURCE_DIR}/ui/*.h" "${SOURCE_DIR}/ui/*.cpp")
foreach(file IN LISTS ui_files)
    file(STRINGS "${file}" lines REGEX "engine(\\.|->)|#[ \t]*include[ \t]*[\"<]engine/")
    foreach(line IN LISTS lines)
        if(line MATCHES "#[ \t]*include[ \t]*[\"<]engine/Telemetry\\.h[\">]")
            continue()
        endif()
        string(REPLACE ";" " " line "${line}") # the line's semicolons would split the list of faults
        list(APPEND faults "${file}: the editor reaches into the engine: ${line}")
    endforeach()
endforeach()

# Intrinsics live in the SIMD vocabulary (dsp/simd/) only: everywhere else, the per-width kernel
# files included, a loop is written over the batch types.
foreach(layer IN LISTS layers)
    file(GLOB_RECURSE files RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/${layer}/*.h" "${SOURCE_DIR}/${layer}/*.cpp")
    foreach(file IN LISTS files)
        if(file MATCHES "^dsp/simd/")
            continue()
        endif()
        file(STRINGS "${SOURCE_DIR}/${file}" lines REGEX "_mm[a-z0-9_]*[ \t]*\\(|_MM_[A-Z]|<[a-z]*intrin\\.h>|pragma GCC target")
        foreach(line IN LISTS lines)
            string(REPLACE ";" " " line "${line}")
            list(APPEND faults "${SOURCE_DIR}/${file}: an intrinsic outside dsp/simd/: ${line}")
        endforeach()
    endforeach()
endforeach()

if(faults)
    list(JOIN faults "\n" text)
    message(FATAL_ERROR "Includes that point the wrong way, an editor that reaches into the engine, or an intrinsic outside the SIMD folder:\n${text}")
endif()
message(STATUS "Every include points down the layers.")
