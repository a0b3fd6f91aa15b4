# The LZMA SDK as Debian's lzma-dev installs it: C sources under
# /usr/include/lzma, compiled here for whichever target is being built.
set(QLM_LZMA_SDK_DIR "/usr/include/lzma" CACHE PATH "LZMA SDK sources")
if(NOT EXISTS "${QLM_LZMA_SDK_DIR}/LzmaDec.c")
  message(FATAL_ERROR "LZMA SDK sources not found in ${QLM_LZMA_SDK_DIR}; run scripts/setup.sh")
endif()

# Copy the SDK's own files (and nothing of the liblzma headers that share the
# folder) into the build tree, so the include path holds only the SDK.
set(_lzma_sdk_out "${CMAKE_BINARY_DIR}/lzma_sdk")
foreach(f LzmaDec.c LzmaDec.h LzmaEnc.c LzmaEnc.h LzFind.c LzFind.h LzHash.h Types.h)
  if(EXISTS "${QLM_LZMA_SDK_DIR}/${f}")
    configure_file("${QLM_LZMA_SDK_DIR}/${f}" "${_lzma_sdk_out}/${f}" COPYONLY)
  endif()
endforeach()

add_library(lzma_sdk_dec STATIC "${_lzma_sdk_out}/LzmaDec.c")
target_include_directories(lzma_sdk_dec SYSTEM PUBLIC "${_lzma_sdk_out}")
target_compile_options(lzma_sdk_dec PRIVATE -w)
set_target_properties(lzma_sdk_dec PROPERTIES POSITION_INDEPENDENT_CODE ON)

add_library(lzma_sdk_enc STATIC "${_lzma_sdk_out}/LzmaEnc.c" "${_lzma_sdk_out}/LzFind.c")
target_include_directories(lzma_sdk_enc SYSTEM PUBLIC "${_lzma_sdk_out}")
target_compile_definitions(lzma_sdk_enc PUBLIC _7ZIP_ST)
target_compile_options(lzma_sdk_enc PRIVATE -w)
set_target_properties(lzma_sdk_enc PROPERTIES POSITION_INDEPENDENT_CODE ON)
