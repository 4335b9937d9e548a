# Pixel kernels of the H.264 core: plain C++ versions plus x86 SIMD versions
# chosen at run time (DspInit). The SIMD files compile to nothing elsewhere.
set(H264_DSP_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/dsp_c.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dsp_init.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dsp_x86_sse2.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dsp_x86_ssse3.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dsp_x86_avx2.cpp)

if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i.86|x86)$")
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/dsp_x86_sse2.cpp PROPERTIES COMPILE_OPTIONS "-msse2")
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/dsp_x86_ssse3.cpp PROPERTIES COMPILE_OPTIONS "-mssse3")
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/dsp_x86_avx2.cpp PROPERTIES COMPILE_OPTIONS "-mavx2")
endif()
