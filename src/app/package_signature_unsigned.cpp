// A build without a signing key: packages carry no signature and none is
// fetched.
#include "app/package_signature.h"

#include "runlog/run_log.h"

bool CheckPackageSignature(UpdateWorkerState*, const BYTE*, DWORD)
{
    RunLog("package signature: not checked (no signing key in this build)");
    return true;
}

bool PackageSigningCompiledIn()
{
    return false;
}
