#include "signature/rsa_public_key.h"

#include <string.h>

namespace {

const char kBegin[] = "-----BEGIN PUBLIC KEY-----";
const char kEnd[] = "-----END PUBLIC KEY-----";

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Value of a base64 digit, or -1.
int Base64Digit(char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Decodes the base64 body of the block: digits in lines (line ends and
// blanks between them are skipped), padding only at the very end, no bits
// left over. False when the text is not such base64 or does not fit.
bool DecodeBase64(const char* text, size_t cch, uint8_t* out, uint32_t cbOut, uint32_t* pcb)
{
    uint32_t cb = 0;
    uint32_t bits = 0;
    int nBits = 0;
    size_t nDigits = 0;
    size_t nPad = 0;
    for (size_t i = 0; i < cch; ++i) {
        const char c = text[i];
        if (IsSpace(c))
            continue;
        if (c == '=') {
            ++nPad;
            continue;
        }
        const int d = Base64Digit(c);
        if (d < 0 || nPad != 0)   // a digit after padding
            return false;
        ++nDigits;
        bits = (bits << 6) | static_cast<uint32_t>(d);
        nBits += 6;
        if (nBits >= 8) {
            nBits -= 8;
            if (cb == cbOut)
                return false;
            out[cb++] = static_cast<uint8_t>(bits >> nBits);
            bits &= (1u << nBits) - 1;
        }
    }
    if ((nDigits + nPad) % 4 != 0 || nPad > 2 || (nPad != 0 && nDigits % 4 != 4 - nPad))
        return false;
    if (bits != 0)   // non-zero bits after the last byte: not canonical
        return false;
    *pcb = cb;
    return cb != 0;
}

// A DER element: its tag, where its contents start and how long they are.
struct Element
{
    uint8_t tag;
    const uint8_t* pContents;
    uint32_t cb;
};

// Reads one element at *pp within [*pp, end) in definite, shortest length
// form, and moves *pp past it.
bool ReadElement(const uint8_t** pp, const uint8_t* end, Element* e)
{
    const uint8_t* p = *pp;
    if (end - p < 2)
        return false;
    e->tag = *p++;
    uint32_t cb = *p++;
    if (cb >= 0x80) {
        const uint32_t nLengthBytes = cb & 0x7F;
        if (nLengthBytes == 0 || nLengthBytes > 2 || static_cast<uint32_t>(end - p) < nLengthBytes)
            return false;
        cb = 0;
        for (uint32_t i = 0; i < nLengthBytes; ++i)
            cb = (cb << 8) | *p++;
        // Shortest form only: a long form must be needed, without a leading 0.
        if (cb < 0x80 || (nLengthBytes == 2 && cb < 0x100))
            return false;
    }
    if (static_cast<uint32_t>(end - p) < cb)
        return false;
    e->pContents = p;
    e->cb = cb;
    *pp = p + cb;
    return true;
}

// A positive INTEGER's magnitude: its bytes without the sign byte. False for
// a negative, empty or non-minimal encoding.
bool IntegerMagnitude(const Element& e, const uint8_t** pp, uint32_t* pcb)
{
    if (e.tag != 0x02 || e.cb == 0 || (e.pContents[0] & 0x80) != 0)
        return false;
    const uint8_t* p = e.pContents;
    uint32_t cb = e.cb;
    if (p[0] == 0) {
        if (cb == 1 || (p[1] & 0x80) == 0)   // zero, or a needless sign byte
            return false;
        ++p;
        --cb;
    }
    *pp = p;
    *pcb = cb;
    return true;
}

uint32_t BitLength(const uint8_t* p, uint32_t cb)
{
    uint32_t bits = cb * 8;
    for (uint8_t top = p[0]; (top & 0x80) == 0; top = static_cast<uint8_t>(top << 1))
        --bits;
    return bits;
}

const uint8_t kRsaAlgorithm[] = {
    0x30, 0x0D, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01, 0x05, 0x00};

PublicKeyResult ReadSubjectPublicKeyInfo(const uint8_t* der, uint32_t cb, RsaPublicKey* key)
{
    const uint8_t* p = der;
    const uint8_t* const end = der + cb;
    Element info;
    if (!ReadElement(&p, end, &info) || info.tag != 0x30 || p != end)
        return PublicKeyResult::NotSubjectPublicKeyInfo;

    p = info.pContents;
    const uint8_t* const infoEnd = info.pContents + info.cb;
    Element algorithm, bitString;
    if (!ReadElement(&p, infoEnd, &algorithm) || algorithm.tag != 0x30 ||
        !ReadElement(&p, infoEnd, &bitString) || bitString.tag != 0x03 || p != infoEnd)
        return PublicKeyResult::NotSubjectPublicKeyInfo;
    // rsaEncryption with NULL parameters, the only form the key is written in.
    // The element is short, so its header is the two bytes before it.
    if (algorithm.cb + 2 != sizeof(kRsaAlgorithm) ||
        memcmp(algorithm.pContents - 2, kRsaAlgorithm, sizeof(kRsaAlgorithm)) != 0)
        return PublicKeyResult::NotRsa;

    // BIT STRING: no unused bits, then RSAPublicKey { n, e }.
    if (bitString.cb < 1 || bitString.pContents[0] != 0)
        return PublicKeyResult::NotSubjectPublicKeyInfo;
    p = bitString.pContents + 1;
    const uint8_t* const bitsEnd = bitString.pContents + bitString.cb;
    Element rsaKey;
    if (!ReadElement(&p, bitsEnd, &rsaKey) || rsaKey.tag != 0x30 || p != bitsEnd)
        return PublicKeyResult::NotSubjectPublicKeyInfo;
    p = rsaKey.pContents;
    const uint8_t* const rsaEnd = rsaKey.pContents + rsaKey.cb;
    Element modulus, exponent;
    if (!ReadElement(&p, rsaEnd, &modulus) || !ReadElement(&p, rsaEnd, &exponent) || p != rsaEnd)
        return PublicKeyResult::NotSubjectPublicKeyInfo;

    const uint8_t* pN;
    uint32_t cbN;
    const uint8_t* pE;
    uint32_t cbE;
    if (!IntegerMagnitude(modulus, &pN, &cbN) || !IntegerMagnitude(exponent, &pE, &cbE))
        return PublicKeyResult::NotSubjectPublicKeyInfo;
    const uint32_t nBits = BitLength(pN, cbN);
    if (nBits < kMinSigningKeyBits || nBits > kMaxSigningKeyBits)
        return PublicKeyResult::BadKeySize;
    // The crypto API keeps the public exponent in 32 bits.
    if (cbE > 4 || (pE[cbE - 1] & 1) == 0 || (cbE == 1 && pE[0] < 3))
        return PublicKeyResult::BadExponent;

    if (cb > kMaxPublicKeyDer)
        return PublicKeyResult::NotSubjectPublicKeyInfo;
    memcpy(key->abDer, der, cb);
    key->cbDer = cb;
    key->nModulusBits = nBits;
    key->cbModulus = cbN;
    return PublicKeyResult::Ok;
}

// Finds `marker` as a whole line starting at text[*pi]; moves *pi past it.
bool TakeLine(const char* text, size_t cch, size_t* pi, const char* marker)
{
    const size_t cchMarker = strlen(marker);
    if (cch - *pi < cchMarker || memcmp(text + *pi, marker, cchMarker) != 0)
        return false;
    size_t i = *pi + cchMarker;
    if (i < cch && text[i] == '\r')
        ++i;
    if (i < cch && text[i] != '\n')
        return false;
    *pi = i < cch ? i + 1 : i;
    return true;
}

} // namespace

PublicKeyResult ReadRsaPublicKeyPem(const char* pem, size_t cch, RsaPublicKey* key)
{
    if (pem == nullptr || key == nullptr || cch > kMaxPublicKeyPem)
        return PublicKeyResult::NotPem;
    size_t i = 0;
    while (i < cch && IsSpace(pem[i]))
        ++i;
    if (!TakeLine(pem, cch, &i, kBegin))
        return PublicKeyResult::NotPem;
    const size_t bodyStart = i;

    // The END line starts a line of its own.
    const size_t cchEnd = sizeof(kEnd) - 1;
    size_t endAt = cch;
    for (size_t j = bodyStart; j + cchEnd <= cch; ++j) {
        if ((j == bodyStart || pem[j - 1] == '\n') && memcmp(pem + j, kEnd, cchEnd) == 0) {
            endAt = j;
            break;
        }
    }
    if (endAt == cch)
        return PublicKeyResult::NotPem;
    size_t after = endAt;
    if (!TakeLine(pem, cch, &after, kEnd))
        return PublicKeyResult::NotPem;
    for (; after < cch; ++after)
        if (!IsSpace(pem[after]))
            return PublicKeyResult::NotPem;

    // Room for whatever the longest accepted text decodes to, so that a key
    // too large is told apart from text that is not base64.
    uint8_t der[kMaxPublicKeyPem / 4 * 3];
    uint32_t cbDer = 0;
    if (!DecodeBase64(pem + bodyStart, endAt - bodyStart, der, sizeof(der), &cbDer))
        return PublicKeyResult::BadBase64;
    return ReadSubjectPublicKeyInfo(der, cbDer, key);
}

const char* DescribePublicKeyResult(PublicKeyResult result)
{
    switch (result) {
    case PublicKeyResult::Ok: return "an RSA public key";
    case PublicKeyResult::NotPem: return "not a PEM \"PUBLIC KEY\" block";
    case PublicKeyResult::BadBase64: return "the PEM block is not valid base64";
    case PublicKeyResult::NotSubjectPublicKeyInfo: return "not a DER SubjectPublicKeyInfo";
    case PublicKeyResult::NotRsa: return "not an RSA key";
    case PublicKeyResult::BadKeySize: return "the RSA modulus is not 2048 to 4096 bits long";
    case PublicKeyResult::BadExponent: return "the RSA public exponent is unusable";
    }
    return "unknown";
}
