/*
 * Checks ReverseSignatureForKey, which copies a signature of exactly the key's modulus length into
 * an output buffer in reversed byte order. It refuses any other length, or a null signature,
 * without writing. Keys come from KeyOf, which builds fixture PEM text of the given size and reads
 * it with the real reader. Output buffers are sized for the largest accepted key and filled with
 * 0xEE first, so any byte written past the signature, or written on refusal, shows up.
 */
#include <gtest/gtest.h>

#include "signature/key_fixture.h"
#include "signature/signature_bytes.h"

namespace {

// This uses EXPECT rather than ASSERT because gtest's fatal assertions can only be used in
// functions that return void.
RsaPublicKey KeyOf(uint32_t bits)
{
    SpkiParts parts;
    parts.bits = bits;
    const std::string pem = MakePem(MakeSpki(parts));
    RsaPublicKey key;
    EXPECT_EQ(ReadRsaPublicKeyPem(pem.data(), pem.size(), &key), PublicKeyResult::Ok);
    return key;
}

TEST(SignatureBytes, ReversesASignatureOfTheModulusLength)
{
    for (uint32_t bits : {2048u, 3072u, 4096u}) {
        const RsaPublicKey key = KeyOf(bits);
        Bytes signature(key.cbModulus);
        // The pattern i * 13 + 1, reduced modulo 256 by the cast, changes from byte to byte, so a
        // swapped or misplaced byte fails the comparison.
        for (size_t i = 0; i < signature.size(); ++i)
            signature[i] = static_cast<uint8_t>(i * 13 + 1);
        signature[0] = 0;   // a leading zero byte stays part of the signature
        Bytes reversed(kMaxSigningKeyBits / 8, 0xEE);
        ASSERT_TRUE(ReverseSignatureForKey(key, signature.data(),
                                           static_cast<uint32_t>(signature.size()), reversed.data()));
        for (size_t i = 0; i < signature.size(); ++i)
            ASSERT_EQ(reversed[i], signature[signature.size() - 1 - i]) << bits << " at " << i;
        // Bytes past cbModulus must still hold 0xEE.
        for (size_t i = signature.size(); i < reversed.size(); ++i)
            ASSERT_EQ(reversed[i], 0xEE) << "written past the signature at " << i;
    }
}

TEST(SignatureBytes, RefusesEveryOtherLength)
{
    const RsaPublicKey key = KeyOf(3072);   // 384 bytes
    // The source buffer is one byte longer than kMaxSignatureFile, so every length tried below
    // points at readable bytes.
    const Bytes big(kMaxSignatureFile + 1, 0x11);
    Bytes reversed(kMaxSigningKeyBits / 8, 0xEE);
    // 383 and 385 are one byte off the 384 bytes of this key. 512 is a length that only a larger
    // key uses.
    for (uint32_t cb : {0u, 1u, 383u, 385u, 512u, kMaxSignatureFile + 1})
        EXPECT_FALSE(ReverseSignatureForKey(key, big.data(), cb, reversed.data())) << cb;
    // This passes the right length with a null signature pointer.
    EXPECT_FALSE(ReverseSignatureForKey(key, nullptr, 384, reversed.data()));
    for (uint8_t b : reversed)
        ASSERT_EQ(b, 0xEE) << "a refused signature was written";
}

} // namespace
