// Our own copies of the Windows numbers must equal the SDK's; a mismatch fails the build.

#include <windows.h>

#include "platform/constants.h"

namespace platform {

static_assert(errorSuccess == ERROR_SUCCESS);
static_assert(errorFileNotFound == ERROR_FILE_NOT_FOUND);
static_assert(errorPathNotFound == ERROR_PATH_NOT_FOUND);
static_assert(errorAccessDenied == ERROR_ACCESS_DENIED);
static_assert(errorInvalidHandle == ERROR_INVALID_HANDLE);
static_assert(errorNotEnoughMemory == ERROR_NOT_ENOUGH_MEMORY);
static_assert(errorSharingViolation == ERROR_SHARING_VIOLATION);
static_assert(errorBadNetpath == ERROR_BAD_NETPATH);
static_assert(errorInvalidParameter == ERROR_INVALID_PARAMETER);
static_assert(errorBrokenPipe == ERROR_BROKEN_PIPE);
static_assert(errorInsufficientBuffer == ERROR_INSUFFICIENT_BUFFER);
static_assert(errorInvalidLevel == ERROR_INVALID_LEVEL);
static_assert(errorProcNotFound == ERROR_PROC_NOT_FOUND);
static_assert(errorDirNotEmpty == ERROR_DIR_NOT_EMPTY);
static_assert(errorDirectory == ERROR_DIRECTORY);
static_assert(errorAlreadyExists == ERROR_ALREADY_EXISTS);
static_assert(errorMoreData == ERROR_MORE_DATA);
static_assert(errorNoMoreItems == ERROR_NO_MORE_ITEMS);
static_assert(errorNoUnicodeTranslation == ERROR_NO_UNICODE_TRANSLATION);
static_assert(errorServiceDoesNotExist == ERROR_SERVICE_DOES_NOT_EXIST);
static_assert(errorServiceMarkedForDelete == ERROR_SERVICE_MARKED_FOR_DELETE);
static_assert(errorCancelled == ERROR_CANCELLED);
static_assert(errorTimeout == ERROR_TIMEOUT);

static_assert(mbOk == MB_OK);
static_assert(mbYesNo == MB_YESNO);
static_assert(mbIconQuestion == MB_ICONQUESTION);
static_assert(mbIconWarning == MB_ICONWARNING);
static_assert(mbIconInformation == MB_ICONINFORMATION);
static_assert(mbDefButton2 == MB_DEFBUTTON2);
static_assert(mbSetForeground == MB_SETFOREGROUND);
static_assert(idOk == IDOK);
static_assert(idCancel == IDCANCEL);
static_assert(idYes == IDYES);
static_assert(idNo == IDNO);

static_assert(swHide == SW_HIDE);
static_assert(swShowNormal == SW_SHOWNORMAL);

static_assert(createNoWindow == CREATE_NO_WINDOW);
static_assert(createBreakawayFromJob == CREATE_BREAKAWAY_FROM_JOB);
static_assert(ctrlCEvent == CTRL_C_EVENT);
static_assert(ctrlBreakEvent == CTRL_BREAK_EVENT);
static_assert(ctrlCloseEvent == CTRL_CLOSE_EVENT);
static_assert(statusControlCExit == static_cast<std::uint32_t>(STATUS_CONTROL_C_EXIT));
static_assert(jobObjectLimitKillOnJobClose == JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE);
static_assert(jobObjectExtendedLimitInformationClass == JobObjectExtendedLimitInformation);
static_assert(jobObjectExtendedLimitInformationSize ==
              sizeof(JOBOBJECT_EXTENDED_LIMIT_INFORMATION));

static_assert(scManagerAllAccess == SC_MANAGER_ALL_ACCESS);
static_assert(serviceAllAccess == SERVICE_ALL_ACCESS);

static_assert(processTerminate == PROCESS_TERMINATE);
static_assert(processQueryLimitedInformation == PROCESS_QUERY_LIMITED_INFORMATION);

}  // namespace platform
