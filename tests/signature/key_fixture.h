// Builders of SubjectPublicKeyInfo DER and PEM text for the key reader's
// tests, so that each test states the one thing it changes.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// A DER element with the shortest length form.
inline Bytes DerElement(uint8_t tag, const Bytes& contents)
{
    Bytes out{tag};
    const size_t n = contents.size();
    if (n < 0x80) {
        out.push_back(static_cast<uint8_t>(n));
    } else if (n < 0x100) {
        out.push_back(0x81);
        out.push_back(static_cast<uint8_t>(n));
    } else {
        out.push_back(0x82);
        out.push_back(static_cast<uint8_t>(n >> 8));
        out.push_back(static_cast<uint8_t>(n));
    }
    out.insert(out.end(), contents.begin(), contents.end());
    return out;
}

inline Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A modulus of exactly `bits` bits (odd, top bit set), as INTEGER contents
// with the sign byte DER needs.
inline Bytes ModulusContents(uint32_t bits)
{
    Bytes n((bits + 7) / 8, 0x5A);
    n[0] = static_cast<uint8_t>(1u << ((bits - 1) % 8));
    n.back() |= 1;
    if (n[0] & 0x80)
        n.insert(n.begin(), 0x00);
    return n;
}

const Bytes kRsaEncryptionOid = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01};
const Bytes kEcPublicKeyOid = {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01};

struct SpkiParts
{
    uint32_t bits = 3072;
    Bytes modulus;                     // INTEGER contents; empty: ModulusContents(bits)
    Bytes exponent = {0x01, 0x00, 0x01};
    Bytes algorithm = Concat({DerElement(0x06, kRsaEncryptionOid), DerElement(0x05, {})});
    uint8_t unusedBits = 0;
};

inline Bytes MakeSpki(const SpkiParts& parts = SpkiParts())
{
    const Bytes n = parts.modulus.empty() ? ModulusContents(parts.bits) : parts.modulus;
    const Bytes rsaKey = DerElement(0x30, Concat({DerElement(0x02, n), DerElement(0x02, parts.exponent)}));
    Bytes bitString{parts.unusedBits};
    bitString.insert(bitString.end(), rsaKey.begin(), rsaKey.end());
    return DerElement(0x30, Concat({DerElement(0x30, parts.algorithm), DerElement(0x03, bitString)}));
}

inline std::string Base64(const Bytes& in)
{
    static const char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < in.size(); i += 3) {
        uint32_t v = static_cast<uint32_t>(in[i]) << 16;
        if (i + 1 < in.size()) v |= static_cast<uint32_t>(in[i + 1]) << 8;
        if (i + 2 < in.size()) v |= in[i + 2];
        out += kDigits[(v >> 18) & 63];
        out += kDigits[(v >> 12) & 63];
        out += i + 1 < in.size() ? kDigits[(v >> 6) & 63] : '=';
        out += i + 2 < in.size() ? kDigits[v & 63] : '=';
    }
    return out;
}

// The PEM block of `der`, base64 in lines of `width` characters.
inline std::string MakePem(const Bytes& der, const std::string& eol = "\n", size_t width = 64,
                           const std::string& label = "PUBLIC KEY")
{
    const std::string b64 = Base64(der);
    std::string out = "-----BEGIN " + label + "-----" + eol;
    for (size_t i = 0; i < b64.size(); i += width)
        out += b64.substr(i, width) + eol;
    return out + "-----END " + label + "-----" + eol;
}
