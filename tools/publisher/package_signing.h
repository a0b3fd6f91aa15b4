// Package signatures for the publisher: the raw RSA PKCS#1 v1.5 signature
// over the SHA-256 of a package, big-endian, as long as the key's modulus.
#pragma once

#include <string>

#include "zel_writer.h"   // ByteVector

// Signs `package` with the RSA private key in the PEM text `privateKeyPem`
// (2048 to 4096 bits). False with a message when the key is unusable or
// this build cannot sign.
bool SignPackage(const ByteVector& privateKeyPem, const ByteVector& package, ByteVector& signature,
                 std::string& error);

// Checks `signature` over `package` against the PEM public key
// (SubjectPublicKeyInfo) with the rules the tool applies. False with a
// message when the key is not one the tool accepts or the signature does
// not verify.
bool VerifyPackageSignature(const ByteVector& publicKeyPem, const ByteVector& package,
                            const ByteVector& signature, std::string& error);
