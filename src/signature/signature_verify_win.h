// Checking a package signature with the Windows crypto API.
#pragma once

#include <windows.h>

#include "signature/rsa_public_key.h"

// True when `signature` (big-endian, `cbSignature` bytes, as the publisher
// writes it) is a valid RSA PKCS#1 v1.5 signature made with `key` over the
// SHA-256 of the `cbData` bytes at `data`. False for any other signature
// and whenever the system cannot check one (no SHA-256 provider before
// Windows XP SP3): a signature that cannot be checked is not accepted.
bool VerifyRsaSha256Signature(const RsaPublicKey& key, const BYTE* data, DWORD cbData,
                              const BYTE* signature, DWORD cbSignature);
