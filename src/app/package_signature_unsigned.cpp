// A build without a signing key: packages carry no signature and none is
// fetched.
#include "app/package_signature.h"

bool CheckPackageSignature(UpdateWorkerState*, const BYTE*, DWORD)
{
    return true;
}
