# cmake -DKEY=PATH -P cmake/check_signing_key.cmake
# The configure's check of QLM_PACKAGE_SIGNING_KEY on its own: exit code 0
# for a usable key, else 1 with the configure's message.
include(${CMAKE_CURRENT_LIST_DIR}/PackageSigningKey.cmake)
qlm_check_signing_key("${KEY}")
