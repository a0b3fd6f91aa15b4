#include "signature/signature_bytes.h"

bool ReverseSignatureForKey(const RsaPublicKey& key, const uint8_t* signature, uint32_t cb,
                            uint8_t* reversed)
{
    // An RSA signature is exactly as long as the modulus, leading zero
    // bytes included; anything shorter or longer was not made with this key.
    if (signature == nullptr || cb == 0 || cb != key.cbModulus ||
        cb > kMaxSigningKeyBits / 8)
        return false;
    for (uint32_t i = 0; i < cb; ++i)
        reversed[i] = signature[cb - 1 - i];
    return true;
}
