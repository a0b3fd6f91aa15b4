// Signing and checking with the host's OpenSSL (native builds). The key is
// first read by the tool's own reader, so a key the tool would refuse is
// refused here too.
#include "package_signing.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include "signature/rsa_public_key.h"

namespace {

// ERR_get_error takes the earliest queued error. The rest of the queue is cleared, so a later call
// does not report a stale error. The text is cut to fit 256 bytes.
std::string OpenSslError()
{
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        return "unknown error";
    char text[256];
    ERR_error_string_n(code, text, sizeof(text));
    return text;
}

// Owners of the OpenSSL objects of one call.
struct Objects
{
    BIO* bio = nullptr;
    EVP_PKEY* key = nullptr;
    EVP_MD_CTX* md = nullptr;
    // The OpenSSL free functions accept null, so every early return can leave any of these fields
    // unset.
    ~Objects()
    {
        EVP_MD_CTX_free(md);
        EVP_PKEY_free(key);
        BIO_free(bio);
    }
};

} // namespace

bool SignPackage(const ByteVector& privateKeyPem, const ByteVector& package, ByteVector& signature,
                 std::string& error)
{
    Objects o;
    // The BIO reads the key vector in place. That works because both live until this function
    // returns.
    o.bio = BIO_new_mem_buf(privateKeyPem.data(), static_cast<int>(privateKeyPem.size()));
    // An encrypted key asks for its pass phrase on the terminal.
    if (o.bio == nullptr || (o.key = PEM_read_bio_PrivateKey(o.bio, nullptr, nullptr, nullptr)) == nullptr) {
        error = "not a PEM private key: " + OpenSslError();
        return false;
    }
    const int bits = EVP_PKEY_get_bits(o.key);
    if (EVP_PKEY_get_base_id(o.key) != EVP_PKEY_RSA) {
        error = "not an RSA private key";
        return false;
    }
    // The same constants bound the reader's size check, so signing and checking accept the same
    // key sizes.
    if (bits < static_cast<int>(kMinSigningKeyBits) || bits > static_cast<int>(kMaxSigningKeyBits)) {
        error = "an RSA key of " + std::to_string(bits) + " bits; 2048 to 4096 bits are accepted";
        return false;
    }
    size_t cb = 0;
    o.md = EVP_MD_CTX_new();
    // The first EVP_DigestSignFinal call, with a null buffer, only reports the largest signature
    // size in cb.
    if (o.md == nullptr ||
        EVP_DigestSignInit(o.md, nullptr, EVP_sha256(), nullptr, o.key) != 1 ||
        EVP_DigestSignUpdate(o.md, package.data(), package.size()) != 1 ||
        EVP_DigestSignFinal(o.md, nullptr, &cb) != 1) {
        error = "cannot sign: " + OpenSslError();
        return false;
    }
    signature.assign(cb, 0);
    // The second call writes the signature and sets cb to the length actually written, which the
    // resize below applies.
    if (EVP_DigestSignFinal(o.md, signature.data(), &cb) != 1) {
        error = "cannot sign: " + OpenSslError();
        return false;
    }
    signature.resize(cb);
    return true;
}

bool VerifyPackageSignature(const ByteVector& publicKeyPem, const ByteVector& package,
                            const ByteVector& signature, std::string& error)
{
    // The tool's own reader runs first, so a key it refuses is refused here too, and its abDer
    // supplies the DER for OpenSSL.
    RsaPublicKey rules;
    const PublicKeyResult read = ReadRsaPublicKeyPem(
        reinterpret_cast<const char*>(publicKeyPem.data()), publicKeyPem.size(), &rules);
    if (read != PublicKeyResult::Ok) {
        error = std::string("the key is not one the tool accepts: ") + DescribePublicKeyResult(read);
        return false;
    }
    // A signature of the wrong length gets its own message before OpenSSL is involved.
    if (signature.size() != rules.cbModulus) {
        error = "the signature has " + std::to_string(signature.size()) + " bytes; a signature by this key has " +
                std::to_string(rules.cbModulus);
        return false;
    }
    Objects o;
    // d2i_PUBKEY advances the pointer it is given, so a local copy is passed instead of
    // rules.abDer.
    const unsigned char* der = rules.abDer;
    o.key = d2i_PUBKEY(nullptr, &der, static_cast<long>(rules.cbDer));
    o.md = EVP_MD_CTX_new();
    if (o.key == nullptr || o.md == nullptr ||
        EVP_DigestVerifyInit(o.md, nullptr, EVP_sha256(), nullptr, o.key) != 1 ||
        EVP_DigestVerifyUpdate(o.md, package.data(), package.size()) != 1) {
        error = "cannot check the signature: " + OpenSslError();
        return false;
    }
    // Any result other than 1, whether a mismatch or another error, counts as not verifying. The
    // error queue is cleared because the message is fixed.
    if (EVP_DigestVerifyFinal(o.md, signature.data(), signature.size()) != 1) {
        ERR_clear_error();
        error = "the signature does not verify";
        return false;
    }
    return true;
}
