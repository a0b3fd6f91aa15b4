// The package signing key as the program carries it: a PEM
// SubjectPublicKeyInfo of an RSA key. Free of any platform header.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Key sizes accepted for package signatures.
const uint32_t kMinSigningKeyBits = 2048;
const uint32_t kMaxSigningKeyBits = 4096;

// Largest DER SubjectPublicKeyInfo of a key within those sizes, with room
// to spare (a 4096-bit key takes 550 bytes).
const uint32_t kMaxPublicKeyDer = 1024;

// A PEM text longer than this is not a key of an accepted size.
const size_t kMaxPublicKeyPem = 4096;

struct RsaPublicKey
{
    uint8_t abDer[kMaxPublicKeyDer];   // the SubjectPublicKeyInfo, DER
    uint32_t cbDer;
    uint32_t nModulusBits;             // bit length of the modulus
    uint32_t cbModulus;                // its length in bytes: a signature's length
};

enum class PublicKeyResult
{
    Ok,
    NotPem,            // no single "PUBLIC KEY" block, or text around it
    BadBase64,
    NotSubjectPublicKeyInfo,   // DER shape or length wrong
    NotRsa,            // another algorithm
    BadKeySize,        // modulus outside 2048-4096 bits
    BadExponent,       // not odd, below 3, or wider than 32 bits
};

// Reads a PEM "-----BEGIN PUBLIC KEY-----" block of `cch` characters (no
// NUL needed) into `key`. Only whitespace may surround the block; lines end
// in LF or CR LF. On any result but Ok, `key` holds nothing useful.
PublicKeyResult ReadRsaPublicKeyPem(const char* pem, size_t cch, RsaPublicKey* key);

// A short English description of a result, for tools and messages.
const char* DescribePublicKeyResult(PublicKeyResult result);
