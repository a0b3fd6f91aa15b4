// Signatures in the Windows build of the publisher: checking goes through
// the tool's own crypto API check; signing needs the native build.
#include "package_signing.h"

#include "signature/rsa_public_key.h"
#include "signature/signature_verify_win.h"

// Signing always fails in this build, whatever the arguments.
bool SignPackage(const ByteVector&, const ByteVector&, ByteVector&, std::string& error)
{
    error = "sign is not available in the Windows build of zelpublish; sign with the native build";
    return false;
}

bool VerifyPackageSignature(const ByteVector& publicKeyPem, const ByteVector& package,
                            const ByteVector& signature, std::string& error)
{
    // The key rules and the length check match the OpenSSL build, so both builds refuse the same
    // keys and signature lengths with the same messages.
    RsaPublicKey key;
    const PublicKeyResult read = ReadRsaPublicKeyPem(
        reinterpret_cast<const char*>(publicKeyPem.data()), publicKeyPem.size(), &key);
    if (read != PublicKeyResult::Ok) {
        error = std::string("the key is not one the tool accepts: ") + DescribePublicKeyResult(read);
        return false;
    }
    if (signature.size() != key.cbModulus) {
        error = "the signature has " + std::to_string(signature.size()) + " bytes; a signature by this key has " +
                std::to_string(key.cbModulus);
        return false;
    }
    // A package over 32 bits long cannot be passed as a DWORD, so it is reported as not verifying
    // instead of being cut short by the cast.
    if (package.size() > 0xFFFFFFFFu ||
        !VerifyRsaSha256Signature(key, package.data(), static_cast<DWORD>(package.size()),
                                  signature.data(), static_cast<DWORD>(signature.size()))) {
        error = "the signature does not verify";
        return false;
    }
    return true;
}
