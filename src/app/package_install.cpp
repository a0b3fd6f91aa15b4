// The package install phase: fetch the package over the transport that
// fetched the version document, check its size and digest, decode both
// definition files and write them.
#include <winsock.h>

#include "app/definition_files.h"
#include "app/package_signature.h"
#include "app/step_list.h"
#include "app/update_worker.h"
#include "net/body_block.h"
#include "net/wininet_download.h"
#include "net/winsock_http.h"
#include "package/md5.h"
#include "package/zel_archive.h"
#include "runlog/run_log.h"

namespace {

bool Fail(UpdateWorkerState* state)
{
    SetStepOutcome(state->hList, state->nRow, false, nullptr);
    state->bSuccess = false;
    return false;
}

bool FailWithRow(UpdateWorkerState* state, const wchar_t* szAction)
{
    state->nRow = AddStepRow(state->hList, szAction);
    return Fail(state);
}

// Downloads the package into a new[] block. False (and no block) when
// nothing arrived or the path cannot be built.
bool DownloadPackage(UpdateWorkerState* state, BYTE** ppPackage, DWORD* pdwCount)
{
    state->nRow = AddStepRow(state->hList, L"Download definition database");

    // A file name that makes the path longer than 259 characters cannot be
    // requested; it fails the download step.
    char szPath[260];
    if (!BuildPackagePath(szPath, sizeof(szPath), state->info.szFileName))
        return Fail(state);

    *ppPackage = nullptr;
    *pdwCount = 0;
    // Read one byte past the announced size (the unsigned count CheckPackage
    // compares with), so an oversized body still shows as one.
    const DWORD dwMaxBody = BodyLimitForAnnouncedSize(static_cast<DWORD>(state->info.nSize));
    if (state->bUseWinsock)
    {
        CWinsockHttp client;
        CWinsockHttp::CWinsockHttp_StreamToMemory sink(ppPackage, pdwCount, dwMaxBody,
                                                     CWinsockHttp::CWinsockHttp_StreamToMemory::kKeepFirstBytes);
        CProgressNotifier progress(state->nRow, state->hList);
        client.m_pDownloadNotifier = &sink;
        client.m_pProgressNotifier = &progress;
        client.Get(szPath);   // judged by what arrived, below
    }
    else
    {
        g_hProgressList = state->hList;
        g_nProgressItem = state->nRow;
        state->bSuccess = WinInetDownload(szPath, ppPackage, pdwCount, dwMaxBody) != 0;
    }

    if (*ppPackage == nullptr)
        return Fail(state);
    SetStepOutcome(state->hList, state->nRow, true, L"Complete");
    return true;
}

// Size and digest against the version document.
bool CheckPackage(UpdateWorkerState* state, const BYTE* pPackage, DWORD dwCount)
{
    const DWORD dwExpected = static_cast<DWORD>(state->info.nSize);
    RunLog("package: %lu bytes expected, %lu received", dwExpected, dwCount);
    if (dwCount < dwExpected)
        return FailWithRow(state, L"Download incomplete");
    if (dwCount > dwExpected)
        return FailWithRow(state, L"Download unexpectedly large");

    CMD5 md5;
    md5.Calculate(pPackage, static_cast<int32_t>(dwCount));
    RunLog("package: MD5 expected \"%s\", computed \"%s\"", state->info.szMD5, md5.m_szDigest);
    if (!DigestTextEquals(md5.m_szDigest, state->info.szMD5))
    {
        wchar_t szText[260];
        wsprintfW(szText, L"Invalid checksum (%S)", md5.m_szDigest);   // 32 digits
        return FailWithRow(state, szText);
    }
    return true;
}

void LogItemProblem(const CZELArchiveFile& archive, const char* szItem)
{
    RunLog("item %s: not extracted: %s", szItem, ZelArchiveProblemText(archive.GetProblem()));
}

} // namespace

bool RunPackageInstallPhase(UpdateWorkerState* state)
{
    BYTE* pPackage = nullptr;
    DWORD dwCount = 0;
    if (!DownloadPackage(state, &pPackage, &dwCount))
        return false;

    RunLogMemory("after the package download");
    if (!CheckPackage(state, pPackage, dwCount))
    {
        delete[] pPackage;
        return false;
    }

    state->nRow = AddStepRow(state->hList, L"Verify download");
    if (!CheckPackageSignature(state, pPackage, dwCount))
    {
        delete[] pPackage;
        return Fail(state);
    }

    // The archive takes the package block over, whatever Open returns; a
    // rejected package has an empty index, so both lookups fail.
    CZELArchiveFile archive;
    if (!archive.Open(pPackage, dwCount))
        RunLog("package rejected: %s", ZelArchiveProblemText(archive.GetProblem()));

    uint8_t* pList = nullptr;
    uint32_t dwListSize = 0;
    uint8_t* pRelated = nullptr;
    uint32_t dwRelatedSize = 0;
    if (!archive.ExtractItem(archive.FindItem("PROCESSLIST.BIN"), &pList, &dwListSize))
    {
        LogItemProblem(archive, "PROCESSLIST.BIN");
        return Fail(state);
    }
    RunLog("item PROCESSLIST.BIN: %lu bytes decoded", static_cast<unsigned long>(dwListSize));
    state->bSuccess = archive.ExtractItem(archive.FindItem("PROCESSLISTRELATED.DB"),
                                          &pRelated, &dwRelatedSize);
    if (state->bSuccess)
        RunLog("item PROCESSLISTRELATED.DB: %lu bytes decoded",
               static_cast<unsigned long>(dwRelatedSize));
    else
        LogItemProblem(archive, "PROCESSLISTRELATED.DB");
    if (!state->bSuccess)
    {
        delete[] pList;
        return Fail(state);
    }
    SetStepOutcome(state->hList, state->nRow, true, L"Success");
    RunLogMemory("after decoding the items");

    state->nRow = AddStepRow(state->hList, L"Saving database to disk");
    if (!SaveDefinitionFiles(state->hDialog, pList, dwListSize, pRelated, dwRelatedSize))
        Fail(state);
    else
        SetStepOutcome(state->hList, state->nRow, true, L"Success");

    delete[] pList;
    delete[] pRelated;
    return state->bSuccess;
}
