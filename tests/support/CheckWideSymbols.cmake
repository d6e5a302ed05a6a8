# Fails when code built for AVX2 could be picked by the linker for callers that run without it.
# An inline function or a template instantiation is emitted as a weak symbol by every object that
# does not inline it, and the linker keeps one copy, any one: if an object built with -mavx2 (the
# *Avx2.cpp kernel files) emits one that another object emits too, the AVX2 copy may win and run
# on a processor without AVX2. The vocabulary forces its operations inline for this; this check
# holds everything else to it: no weak code symbol of an AVX2 object is defined by another object.
# Run as: cmake -DNM=<nm> -DOBJECTS=<object|object|...> -P CheckWideSymbols.cmake

string(REPLACE "|" ";" objects "${OBJECTS}")
set(wide "")
set(rest "")
foreach(object IN LISTS objects)
    # The library's objects include its precompiled header, which holds no code.
    if(NOT object MATCHES "\\.o$")
        continue()
    endif()
    if(object MATCHES "Avx2\\.cpp\\.o$")
        list(APPEND wide "${object}")
    else()
        list(APPEND rest "${object}")
    endif()
endforeach()
if(NOT wide)
    message(FATAL_ERROR "No AVX2 objects among the library's objects: the check would check nothing.")
endif()

# Weak code symbols (W) of the AVX2 objects; the personality routine's reference is data.
set(weak "")
foreach(object IN LISTS wide)
    execute_process(COMMAND "${NM}" --defined-only "${object}" OUTPUT_VARIABLE text RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "${NM} could not read ${object}")
    endif()
    string(REGEX MATCHALL "[0-9a-f]+ W [^\n]+" lines "${text}")
    foreach(line IN LISTS lines)
        string(REGEX REPLACE "^[0-9a-f]+ W " "" name "${line}")
        list(APPEND weak "${name}")
    endforeach()
endforeach()

set(faults "")
if(weak AND rest)
    execute_process(COMMAND "${NM}" --defined-only ${rest} OUTPUT_VARIABLE text RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "${NM} could not read the library's other objects")
    endif()
    foreach(name IN LISTS weak)
        string(FIND "${text}" " ${name}\n" at)
        if(NOT at EQUAL -1)
            list(APPEND faults "${name}")
        endif()
    endforeach()
endif()

if(faults)
    list(JOIN faults "\n" text)
    message(FATAL_ERROR "Code built for AVX2 that the linker may pick for callers elsewhere (make it forced inline, or instantiate it in the AVX2 file only):\n${text}")
endif()
