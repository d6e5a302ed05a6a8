# CMake generated Testfile for 
# Source directory: /work/wt/simd
# Build directory: /work/wt/simd/build-plain
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
subdirs("model")
subdirs("dsp")
subdirs("engine")
subdirs("content")
subdirs("core")
subdirs("ui")
subdirs("plugin")
subdirs("bench")
subdirs("tests")
