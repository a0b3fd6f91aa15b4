// The signature file of a package: the raw RSA signature, big-endian, as
// long as the key's modulus. Free of any platform header.
#pragma once

#include <stdint.h>

#include "signature/rsa_public_key.h"

// A signature file is read up to this many bytes; a longer answer is not a
// signature of any accepted key.
const uint32_t kMaxSignatureFile = 8 * 1024;

// Checks that `cb` bytes can be a signature made with `key` (exactly the
// modulus length) and writes them reversed (little-endian, as the Windows
// crypto API takes them) to `reversed`, which holds kMaxSigningKeyBits / 8
// bytes. False, with nothing written, for any other length.
bool ReverseSignatureForKey(const RsaPublicKey& key, const uint8_t* signature, uint32_t cb,
                            uint8_t* reversed);
