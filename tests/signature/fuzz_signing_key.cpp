// The signing key reader over arbitrary text, and the signature rule over
// whatever key it accepts.
#include <stddef.h>
#include <stdint.h>

#include "signature/rsa_public_key.h"
#include "signature/signature_bytes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    RsaPublicKey key;
    if (ReadRsaPublicKeyPem(reinterpret_cast<const char*>(data), size, &key) != PublicKeyResult::Ok)
        return 0;
    if (key.cbDer == 0 || key.cbDer > kMaxPublicKeyDer || key.cbModulus != (key.nModulusBits + 7) / 8)
        __builtin_trap();
    uint8_t reversed[kMaxSigningKeyBits / 8];
    if (size >= key.cbModulus)
        ReverseSignatureForKey(key, data, key.cbModulus, reversed);
    return 0;
}
