// The crypto API check under Wine, with a 3072-bit key pair and signatures
// that the configure made with openssl in the build tree.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "signature/signature_verify_win.h"
#include "signature_fixture.h"

namespace {

// SetUp reads the fixture public key and checks that it is 3072 bits long and that the fixture
// signature has the modulus length, so every test starts from a matching key and signature.
class SignatureVerify : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(ReadRsaPublicKeyPem(kFixtureKeyPem, std::strlen(kFixtureKeyPem), &key),
                  PublicKeyResult::Ok);
        ASSERT_EQ(key.nModulusBits, 3072u);
        ASSERT_EQ(sizeof(kFixtureSignature), key.cbModulus);
    }

    bool Verify(const std::vector<BYTE>& data, const std::vector<BYTE>& signature)
    {
        return VerifyRsaSha256Signature(key, data.data(), static_cast<DWORD>(data.size()),
                                        signature.data(), static_cast<DWORD>(signature.size()));
    }

    RsaPublicKey key;
    const std::vector<BYTE> data{kFixtureData, kFixtureData + sizeof(kFixtureData)};
    const std::vector<BYTE> signature{kFixtureSignature, kFixtureSignature + sizeof(kFixtureSignature)};
};

TEST_F(SignatureVerify, AcceptsTheSignatureOfTheData)
{
    EXPECT_TRUE(Verify(data, signature));
}

TEST_F(SignatureVerify, RefusesAnyChangedBit)
{
    // These are the first, a middle and the last byte of the 384-byte signature.
    for (size_t at : {size_t(0), size_t(191), signature.size() - 1}) {
        std::vector<BYTE> changed = signature;
        changed[at] ^= 0x01;
        EXPECT_FALSE(Verify(data, changed)) << "signature bit at byte " << at;
    }
    // Flipping the top bit of the first, middle or last data byte must also fail the check.
    for (size_t at : {size_t(0), data.size() / 2, data.size() - 1}) {
        std::vector<BYTE> changed = data;
        changed[at] ^= 0x80;
        EXPECT_FALSE(Verify(changed, signature)) << "data bit at byte " << at;
    }
    // Data one byte short, and empty data, must both fail against the signature of the full data.
    EXPECT_FALSE(Verify(std::vector<BYTE>(data.begin(), data.end() - 1), signature));
    EXPECT_FALSE(Verify(std::vector<BYTE>(), signature));
}

TEST_F(SignatureVerify, RefusesAnotherKeysSignatureAndOtherShapes)
{
    const std::vector<BYTE> other(kFixtureOtherKeySignature,
                                  kFixtureOtherKeySignature + sizeof(kFixtureOtherKeySignature));
    EXPECT_FALSE(Verify(data, other));
    // The bytes as CryptoAPI keeps them are not what the publisher writes.
    EXPECT_FALSE(Verify(data, std::vector<BYTE>(signature.rbegin(), signature.rend())));
    // Lengths one byte short, one byte long and zero are refused as well.
    EXPECT_FALSE(Verify(data, std::vector<BYTE>(signature.begin(), signature.end() - 1)));
    std::vector<BYTE> longer = signature;
    longer.push_back(0);
    EXPECT_FALSE(Verify(data, longer));
    EXPECT_FALSE(Verify(data, std::vector<BYTE>()));
}

} // namespace
