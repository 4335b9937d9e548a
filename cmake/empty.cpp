// The shared library is made of vireo_internal; this file only gives CMake a source.
