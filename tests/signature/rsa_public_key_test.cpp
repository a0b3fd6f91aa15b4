/*
 * Checks that ReadRsaPublicKeyPem accepts well-formed RSA keys and gives each kind of refusal its
 * own PublicKeyResult. Test inputs come from the fixture's SpkiParts, MakeSpki and MakePem. Each
 * test changes one part of the default key (3072 bits, exponent 65537, rsaEncryption with a NULL
 * parameter) and checks the result code. For accepted keys it also checks the RsaPublicKey fields:
 * the bit count, the modulus byte count and the copied DER. The two Read overloads wrap the
 * pointer-and-length call; the second one discards the key.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "signature/key_fixture.h"
#include "signature/rsa_public_key.h"

namespace {

// The length is passed explicitly, so the reader is given exactly the string's bytes and never
// relies on a terminator.
PublicKeyResult Read(const std::string& pem, RsaPublicKey* key)
{
    return ReadRsaPublicKeyPem(pem.data(), pem.size(), key);
}

PublicKeyResult Read(const std::string& pem)
{
    RsaPublicKey key;
    return Read(pem, &key);
}

TEST(RsaPublicKey, ReadsKeysOfEveryAcceptedSize)
{
    // 2048 and 4096 are the edges of the accepted range. 3073 checks that a bit count that is not
    // a multiple of 8 is reported exactly, while its byte count rounds up: (3073 + 7) / 8 = 385.
    for (uint32_t bits : {2048u, 3072u, 3073u, 4096u}) {
        SpkiParts parts;
        parts.bits = bits;
        const Bytes der = MakeSpki(parts);
        RsaPublicKey key;
        ASSERT_EQ(Read(MakePem(der), &key), PublicKeyResult::Ok) << bits;
        EXPECT_EQ(key.nModulusBits, bits);
        EXPECT_EQ(key.cbModulus, (bits + 7) / 8);
        // abDer must hold the DER the PEM decoded to, with the same length and bytes as the input.
        ASSERT_EQ(key.cbDer, der.size());
        EXPECT_EQ(0, std::memcmp(key.abDer, der.data(), der.size())) << bits;
    }
}

TEST(RsaPublicKey, AcceptsTheUsualTextVariants)
{
    const Bytes der = MakeSpki();
    EXPECT_EQ(Read(MakePem(der, "\r\n")), PublicKeyResult::Ok);
    EXPECT_EQ(Read(MakePem(der, "\n", 10000)), PublicKeyResult::Ok);   // one long line
    // Whitespace before the BEGIN line and blank lines after the END line are accepted.
    EXPECT_EQ(Read("\n  " + MakePem(der) + "\n\n"), PublicKeyResult::Ok);
    std::string noFinalEol = MakePem(der);
    noFinalEol.pop_back();
    EXPECT_EQ(Read(noFinalEol), PublicKeyResult::Ok);
}

TEST(RsaPublicKey, RefusesKeysOutsideTheSizeRange)
{
    // 2047 and 4097 are one bit outside each edge. These keys are otherwise well formed, so the
    // size is the only reason left for refusal.
    for (uint32_t bits : {1024u, 2047u, 4097u, 8192u}) {
        SpkiParts parts;
        parts.bits = bits;
        EXPECT_EQ(Read(MakePem(MakeSpki(parts))), PublicKeyResult::BadKeySize) << bits;
    }
}

TEST(RsaPublicKey, RefusesTextThatIsNotOnePublicKeyBlock)
{
    const Bytes der = MakeSpki();
    const std::string pem = MakePem(der);
    struct Case { const char* what; std::string text; };
    // Each case must be refused before any base64 is decoded. The 5000 leading spaces would be
    // accepted in a shorter text, so that case is refused for its total length alone.
    const Case cases[] = {
        {"empty", ""},
        {"text before", "key:\n" + pem},
        {"text after", pem + "x\n"},
        {"two blocks", pem + pem},
        {"private key label", MakePem(der, "\n", 64, "PRIVATE KEY")},
        {"PKCS#1 label", MakePem(der, "\n", 64, "RSA PUBLIC KEY")},
        {"no END line", pem.substr(0, pem.find("-----END"))},
        {"END inside a line", "-----BEGIN PUBLIC KEY-----\n" + Base64(der) + "-----END PUBLIC KEY-----\n"},
        {"BEGIN with more on its line", "-----BEGIN PUBLIC KEY----- x\n" + pem.substr(pem.find('\n') + 1)},
        {"longer than any key", std::string(5000, ' ') + pem},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Read(c.text), PublicKeyResult::NotPem) << c.what;
}

TEST(RsaPublicKey, RefusesBadBase64)
{
    const std::string b64 = Base64(MakeSpki());
    auto block = [](const std::string& body) {
        return "-----BEGIN PUBLIC KEY-----\n" + body + "\n-----END PUBLIC KEY-----\n";
    };
    std::string badDigit = b64;
    badDigit[10] = '*';
    std::string trailingBits = b64;
    trailingBits.back() = 'B';   // a bit set past the last byte
    EXPECT_EQ(Read(block(badDigit)), PublicKeyResult::BadBase64);
    // Dropping the last character leaves a length that is not a multiple of 4.
    EXPECT_EQ(Read(block(b64.substr(0, b64.size() - 1))), PublicKeyResult::BadBase64);
    EXPECT_EQ(Read(block("====")), PublicKeyResult::BadBase64);
    EXPECT_EQ(Read(block("")), PublicKeyResult::BadBase64);
    // Data after the padding is refused even though the first part decodes.
    EXPECT_EQ(Read(block(b64 + "==AAAA")), PublicKeyResult::BadBase64);
    // Well-padded encodings of each length modulo 3 decode; the bytes
    // after the key then make it no key.
    Bytes longer = MakeSpki();
    longer.push_back(0);
    // The default key is 422 bytes, which ends with one '='. 423 bytes needs no padding and 424
    // bytes ends with "==", so all three remainders modulo 3 decode. The extra zero bytes then
    // make the DER too long.
    EXPECT_EQ(Read(block(Base64(longer))), PublicKeyResult::NotSubjectPublicKeyInfo);
    longer.push_back(0);
    EXPECT_EQ(Read(block(Base64(longer))), PublicKeyResult::NotSubjectPublicKeyInfo);
}

TEST(RsaPublicKey, RefusesDerOfAnotherShape)
{
    const Bytes good = MakeSpki();
    // The last byte is dropped, so the outer length promises one byte more than is present.
    Bytes truncated(good.begin(), good.end() - 1);
    Bytes threeLengthBytes = good;   // outer length 82 01 A2 written as 83 00 01 A2
    threeLengthBytes[1] = 0x83;
    // The inserted 00 keeps the length value 0x0001A2, so only its encoding is wrong.
    threeLengthBytes.insert(threeLengthBytes.begin() + 2, 0x00);
    // The algorithm's length 0D written in the long form 81 0D.
    const Bytes algorithm = Concat({DerElement(0x06, kRsaEncryptionOid), DerElement(0x05, {})});
    // This writes 30 81 0D, where DER requires 30 0D.
    Bytes longAlgorithm = {0x30, 0x81, static_cast<uint8_t>(algorithm.size())};
    longAlgorithm.insert(longAlgorithm.end(), algorithm.begin(), algorithm.end());
    // This skips the 4-byte outer header and the 2 + 13 bytes of the algorithm element, leaving
    // the BIT STRING element.
    const Bytes afterAlgorithm(good.begin() + 4 + 2 + algorithm.size(), good.end());
    const Bytes nonMinimal = DerElement(0x30, Concat({longAlgorithm, afterAlgorithm}));
    SpkiParts unused;
    unused.unusedBits = 1;
    SpkiParts negative;
    negative.modulus = ModulusContents(3072);
    // ModulusContents(3072) begins 00 80. Without the 00, the INTEGER starts with 0x80 and reads
    // as negative.
    negative.modulus.erase(negative.modulus.begin());   // top bit set, no sign byte
    SpkiParts needlessZero;
    needlessZero.modulus = ModulusContents(3071);
    // A 3071-bit modulus starts with 0x40 and needs no sign byte, so the added 00 is not minimal.
    needlessZero.modulus.insert(needlessZero.modulus.begin(), 0x00);
    SpkiParts emptyExponent;
    // The exponent becomes an INTEGER of zero length.
    emptyExponent.exponent = {};
    const struct { const char* what; Bytes der; } cases[] = {
        {"truncated", truncated},
        {"three length bytes", threeLengthBytes},
        {"long length form where a short one does", nonMinimal},
        {"bit string with unused bits", MakeSpki(unused)},
        {"negative modulus", MakeSpki(negative)},
        {"modulus with a needless zero", MakeSpki(needlessZero)},
        {"empty exponent", MakeSpki(emptyExponent)},
        {"not a sequence", DerElement(0x31, Bytes(good.begin() + 4, good.end()))},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Read(MakePem(c.der)), PublicKeyResult::NotSubjectPublicKeyInfo) << c.what;
}

TEST(RsaPublicKey, RefusesOtherAlgorithmsAndUnusableExponents)
{
    SpkiParts ec;
    // The ecPublicKey identifier followed by an OID parameter stands for an algorithm other than
    // RSA.
    ec.algorithm = Concat({DerElement(0x06, kEcPublicKeyOid), DerElement(0x06, {0x2A, 0x86})});
    SpkiParts noParameters;
    // The rsaEncryption identifier without its NULL parameter is refused as NotRsa too, so the
    // reader requires the NULL.
    noParameters.algorithm = DerElement(0x06, kRsaEncryptionOid);
    EXPECT_EQ(Read(MakePem(MakeSpki(ec))), PublicKeyResult::NotRsa);
    EXPECT_EQ(Read(MakePem(MakeSpki(noParameters))), PublicKeyResult::NotRsa);

    // These are the values 1, 2, 65536 and 2^32 + 1 (five bytes). Each is refused, while the
    // exponent 3 below is accepted.
    const Bytes exponents[] = {{0x01}, {0x02}, {0x01, 0x00, 0x00}, {0x01, 0x00, 0x00, 0x00, 0x01}};
    for (const Bytes& e : exponents) {
        SpkiParts parts;
        parts.exponent = e;
        EXPECT_EQ(Read(MakePem(MakeSpki(parts))), PublicKeyResult::BadExponent) << e.size();
    }
    SpkiParts three;
    three.exponent = {0x03};
    EXPECT_EQ(Read(MakePem(MakeSpki(three))), PublicKeyResult::Ok);
}

TEST(RsaPublicKey, DescribesEveryResult)
{
    // Each of the seven results must have a text of its own rather than the "unknown" fallback.
    for (PublicKeyResult r : {PublicKeyResult::Ok, PublicKeyResult::NotPem, PublicKeyResult::BadBase64,
                              PublicKeyResult::NotSubjectPublicKeyInfo, PublicKeyResult::NotRsa,
                              PublicKeyResult::BadKeySize, PublicKeyResult::BadExponent})
        EXPECT_STRNE(DescribePublicKeyResult(r), "unknown");
}

} // namespace
