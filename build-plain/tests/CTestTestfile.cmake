# CMake generated Testfile for 
# Source directory: /work/wt/simd/tests
# Build directory: /work/wt/simd/build-plain/tests
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/wt/simd/build-plain/tests/qorv_tests[1]_include.cmake")
include("/work/wt/simd/build-plain/tests/qorv_tests[2]_include.cmake")
include("/work/wt/simd/build-plain/tests/qorv_host_tests[1]_include.cmake")
add_test([=[FreshProcess.OlderMidiMapIsLiveInTheFirstInstance]=] "/work/wt/simd/build-plain/tests/qorv_tests" "--gtest_also_run_disabled_tests" "--gtest_filter=FreshProcess.DISABLED_OlderMidiMapIsLiveInTheFirstInstance")
set_tests_properties([=[FreshProcess.OlderMidiMapIsLiveInTheFirstInstance]=] PROPERTIES  LABELS "unit" _BACKTRACE_TRIPLES "/work/wt/simd/tests/CMakeLists.txt;46;add_test;/work/wt/simd/tests/CMakeLists.txt;0;")
add_test([=[Layers.IncludesPointOneWay]=] "/usr/bin/cmake" "-DSOURCE_DIR=/work/wt/simd" "-P" "/work/wt/simd/tests/support/CheckLayers.cmake")
set_tests_properties([=[Layers.IncludesPointOneWay]=] PROPERTIES  LABELS "unit" _BACKTRACE_TRIPLES "/work/wt/simd/tests/CMakeLists.txt;71;add_test;/work/wt/simd/tests/CMakeLists.txt;0;")
add_test([=[Standalone.StartsAndShowsItsWindowWithoutAnAudioDevice]=] "bash" "/work/wt/simd/tests/host/standalone_smoke.sh" "/work/wt/simd/build-plain/QorvZembrova_artefacts/Release/Standalone/QORV ZEMBROVA" "/work/wt/simd/build-plain/renders/standalone.png")
set_tests_properties([=[Standalone.StartsAndShowsItsWindowWithoutAnAudioDevice]=] PROPERTIES  LABELS "standalone" _BACKTRACE_TRIPLES "/work/wt/simd/tests/CMakeLists.txt;100;add_test;/work/wt/simd/tests/CMakeLists.txt;0;")
add_test([=[LooperTsan]=] "/work/wt/simd/build-plain/tests/qorv_looper_tsan")
set_tests_properties([=[LooperTsan]=] PROPERTIES  ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1" LABELS "tsan" _BACKTRACE_TRIPLES "/work/wt/simd/tests/CMakeLists.txt;123;add_test;/work/wt/simd/tests/CMakeLists.txt;0;")
add_test([=[BandTsan]=] "/work/wt/simd/build-plain/tests/qorv_band_tsan")
set_tests_properties([=[BandTsan]=] PROPERTIES  ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1" LABELS "tsan" _BACKTRACE_TRIPLES "/work/wt/simd/tests/CMakeLists.txt;137;add_test;/work/wt/simd/tests/CMakeLists.txt;0;")
