# Byte-identical outputs from any folder at any time: two clean builds of one
# commit give the same .exe files, so a published .exe can be rebuilt and
# compared.
#
# Paths: every source and build path that reaches a binary (debug info,
# __FILE__ in assertions) is rewritten to a fixed form: sources relative to
# the source root, build outputs under "build/". The build tree may lie
# inside the source tree, so its map comes second: GCC takes the last map
# that matches.
add_compile_options(
  "-ffile-prefix-map=${PROJECT_SOURCE_DIR}/="
  "-ffile-prefix-map=${PROJECT_BINARY_DIR}/=build/")

# Archives: no member dates, owners or modes, and a symbol map without a
# time stamp.
foreach(lang C CXX)
  set(CMAKE_${lang}_ARCHIVE_CREATE "<CMAKE_AR> qcD <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${lang}_ARCHIVE_APPEND "<CMAKE_AR> qD <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${lang}_ARCHIVE_FINISH "<CMAKE_RANLIB> -D <TARGET>")
endforeach()

if(QLM_WINDOWS)
  # The PE header's link time stamp; with it fixed (zero), the checksum the
  # linker computes over the file is fixed too.
  add_link_options(-Wl,--no-insert-timestamp)
endif()
