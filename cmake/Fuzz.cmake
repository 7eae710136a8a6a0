# Fuzz targets of the parsers of outside input (class files, module files),
# built with clang's libFuzzer and its sanitizers; scripts/fuzz runs them.
option(MG_BUILD_FUZZ "Build the fuzz targets (clang only)" OFF)
if(MG_BUILD_FUZZ AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "MG_BUILD_FUZZ needs clang (libFuzzer); configure with CMAKE_CXX_COMPILER=clang++")
endif()

function(mg_fuzz_target target)
  target_compile_options(${target} PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
  target_link_options(${target} PRIVATE -fsanitize=fuzzer,address,undefined)
  mg_enable_warnings(${target})
endfunction()
