# The package signing key: QLM_PACKAGE_SIGNING_KEY names a PEM file with an
# RSA public key (SubjectPublicKeyInfo, 2048 to 4096 bits). Empty: packages
# are not signed and the tool fetches no signature.
#
# qlm_signing_key_sources(PEM_PATH OUT_VAR)
#   Sets OUT_VAR to the sources of the signature step for a build with that
#   key (or with none when PEM_PATH is empty). With a key, the file is
#   checked first (the configure fails with a message when it is not such a
#   key) and its text is compiled in through a source generated in the
#   build tree; the configure reruns when the file changes.
function(qlm_signing_key_sources pem out_var)
  set(_app ${PROJECT_SOURCE_DIR}/src/app)
  if(pem STREQUAL "")
    set(${out_var} ${_app}/package_signature_unsigned.cpp PARENT_SCOPE)
    return()
  endif()
  if(NOT pem STREQUAL QLM_PACKAGE_SIGNING_KEY)   # that one the configure checked at the top
    qlm_check_signing_key("${pem}")
  endif()
  get_filename_component(_pem "${pem}" ABSOLUTE BASE_DIR "${CMAKE_BINARY_DIR}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_pem}")
  file(STRINGS "${_pem}" _lines)
  set(_text "")
  foreach(_line IN LISTS _lines)
    string(STRIP "${_line}" _line)
    if(NOT _line STREQUAL "")
      string(APPEND _text "    \"${_line}\\n\"\n")
    endif()
  endforeach()
  string(MD5 _tag "${_pem}")
  set(_out ${CMAKE_CURRENT_BINARY_DIR}/package_signing_key_${_tag}.cpp)
  file(CONFIGURE OUTPUT "${_out}" CONTENT
"// Generated from @_pem@ by the build.
extern const char g_szPackageSigningKeyPem[];
const char g_szPackageSigningKeyPem[] =
@_text@;
" @ONLY)
  set(${out_var} ${_app}/package_signature_signed.cpp ${_out} PARENT_SCOPE)
endfunction()

# Fails the configure unless PEM_PATH holds exactly one PEM "PUBLIC KEY"
# block of an RSA key of 2048 to 4096 bits.
function(qlm_check_signing_key pem)
  get_filename_component(_pem "${pem}" ABSOLUTE BASE_DIR "${CMAKE_BINARY_DIR}")
  set(_what "QLM_PACKAGE_SIGNING_KEY=${pem}")
  if(NOT EXISTS "${_pem}" OR IS_DIRECTORY "${_pem}")
    message(FATAL_ERROR "${_what}: no such file")
  endif()
  file(READ "${_pem}" _text)
  string(REGEX REPLACE "\r" "" _text "${_text}")
  string(STRIP "${_text}" _text)
  if(NOT _text MATCHES "^-----BEGIN PUBLIC KEY-----\n[A-Za-z0-9+/=\n]+\n-----END PUBLIC KEY-----$")
    message(FATAL_ERROR "${_what}: not a PEM public key (one \"-----BEGIN PUBLIC KEY-----\" "
                        "block, SubjectPublicKeyInfo; a private key or an \"RSA PUBLIC KEY\" "
                        "block does not do)")
  endif()
  find_program(QLM_OPENSSL openssl)
  if(NOT QLM_OPENSSL)
    message(FATAL_ERROR "${_what}: the openssl program is needed to check the key")
  endif()
  execute_process(COMMAND ${QLM_OPENSSL} pkey -pubin -in "${_pem}" -noout -text
    RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
  if(NOT _rc EQUAL 0)
    string(REGEX REPLACE "\n.*" "" _err "${_err}")
    message(FATAL_ERROR "${_what}: not a readable public key: ${_err}")
  endif()
  # The algorithm must be plain rsaEncryption (RSA-PSS keys have their own).
  execute_process(COMMAND ${QLM_OPENSSL} asn1parse -in "${_pem}"
    RESULT_VARIABLE _rc OUTPUT_VARIABLE _asn1 ERROR_QUIET)
  string(REGEX MATCH "Public-Key: \\(([0-9]+) bit\\)" _match "${_out}")
  set(_bits "${CMAKE_MATCH_1}")
  if(NOT _rc EQUAL 0 OR NOT _asn1 MATCHES ":rsaEncryption" OR NOT _out MATCHES "Modulus:"
     OR _bits STREQUAL "")
    message(FATAL_ERROR "${_what}: not an RSA public key")
  endif()
  if(_bits LESS 2048 OR _bits GREATER 4096)
    message(FATAL_ERROR "${_what}: an RSA key of ${_bits} bits; 2048 to 4096 bits are accepted")
  endif()
  message(STATUS "Package signing key: ${_pem} (RSA, ${_bits} bits)")
endfunction()
