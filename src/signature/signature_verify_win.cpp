#include "signature/signature_verify_win.h"

#include <wincrypt.h>

#include "signature/signature_bytes.h"

// The program targets Windows XP, whose headers leave out SHA-256: the
// provider has it from XP SP3, and without it the check below fails closed.
#ifndef CALG_SHA_256
#define CALG_SHA_256 (ALG_CLASS_HASH | ALG_TYPE_ANY | 12)
#endif

namespace {

// The handles of one check, released in reverse order of their making.
struct CryptoHandles
{
    HCRYPTPROV hProv = 0;
    HCRYPTKEY hKey = 0;
    HCRYPTHASH hHash = 0;
    CERT_PUBLIC_KEY_INFO* pInfo = nullptr;

    ~CryptoHandles()
    {
        if (hHash != 0)
            CryptDestroyHash(hHash);
        if (hKey != 0)
            CryptDestroyKey(hKey);
        if (pInfo != nullptr)
            LocalFree(pInfo);
        if (hProv != 0)
            CryptReleaseContext(hProv, 0);
    }
};

bool HashData(HCRYPTHASH hHash, const BYTE* data, DWORD cbData)
{
    // CryptHashData with a zero length is allowed but gains nothing.
    return cbData == 0 || CryptHashData(hHash, data, cbData, 0) != FALSE;
}

} // namespace

bool VerifyRsaSha256Signature(const RsaPublicKey& key, const BYTE* data, DWORD cbData,
                              const BYTE* signature, DWORD cbSignature)
{
    BYTE abReversed[kMaxSigningKeyBits / 8];
    if (!ReverseSignatureForKey(key, signature, cbSignature, abReversed))
        return false;

    CryptoHandles h;
    if (!CryptAcquireContextW(&h.hProv, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT))
        return false;
    DWORD cbInfo = 0;
    if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_PUBLIC_KEY_INFO, key.abDer, key.cbDer,
                             CRYPT_DECODE_ALLOC_FLAG, nullptr, &h.pInfo, &cbInfo))
    {
        h.pInfo = nullptr;
        return false;
    }
    if (!CryptImportPublicKeyInfo(h.hProv, X509_ASN_ENCODING, h.pInfo, &h.hKey))
    {
        h.hKey = 0;
        return false;
    }
    if (!CryptCreateHash(h.hProv, CALG_SHA_256, 0, 0, &h.hHash))
    {
        h.hHash = 0;
        return false;
    }
    if (!HashData(h.hHash, data, cbData))
        return false;
    return CryptVerifySignatureW(h.hHash, abReversed, cbSignature, h.hKey, nullptr, 0) != FALSE;
}
