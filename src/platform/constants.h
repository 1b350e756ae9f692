#pragma once
// Windows numbers used by the program, defined here so that program code never needs the SDK.
// The Windows backend checks each against the SDK's own definition.

#include <cstdint>

namespace platform {

// Error codes.
inline constexpr std::uint32_t errorSuccess = 0;
inline constexpr std::uint32_t errorFileNotFound = 2;
inline constexpr std::uint32_t errorPathNotFound = 3;
inline constexpr std::uint32_t errorAccessDenied = 5;
inline constexpr std::uint32_t errorInvalidHandle = 6;
inline constexpr std::uint32_t errorNotEnoughMemory = 8;
inline constexpr std::uint32_t errorSharingViolation = 32;
inline constexpr std::uint32_t errorBadNetpath = 53;
inline constexpr std::uint32_t errorInvalidParameter = 87;
inline constexpr std::uint32_t errorBrokenPipe = 109;
inline constexpr std::uint32_t errorInsufficientBuffer = 122;
inline constexpr std::uint32_t errorInvalidLevel = 124;
inline constexpr std::uint32_t errorProcNotFound = 127;
inline constexpr std::uint32_t errorDirNotEmpty = 145;
inline constexpr std::uint32_t errorDirectory = 267;
inline constexpr std::uint32_t errorAlreadyExists = 183;
inline constexpr std::uint32_t errorMoreData = 234;
inline constexpr std::uint32_t errorNoMoreItems = 259;
inline constexpr std::uint32_t errorNoUnicodeTranslation = 1113;
inline constexpr std::uint32_t errorServiceDoesNotExist = 1060;
inline constexpr std::uint32_t errorServiceMarkedForDelete = 1072;
inline constexpr std::uint32_t errorCancelled = 1223;
inline constexpr std::uint32_t errorTimeout = 1460;

// Message boxes.
inline constexpr std::uint32_t mbOk = 0x0;
inline constexpr std::uint32_t mbYesNo = 0x4;
inline constexpr std::uint32_t mbIconQuestion = 0x20;
inline constexpr std::uint32_t mbIconWarning = 0x30;
inline constexpr std::uint32_t mbIconInformation = 0x40;
inline constexpr std::uint32_t mbDefButton2 = 0x100;
inline constexpr std::uint32_t mbSetForeground = 0x10000;
inline constexpr std::int32_t idOk = 1;
inline constexpr std::int32_t idCancel = 2;
inline constexpr std::int32_t idYes = 6;
inline constexpr std::int32_t idNo = 7;

// Show commands.
inline constexpr std::int32_t swHide = 0;
inline constexpr std::int32_t swShowNormal = 1;

// Process creation flags.
// CREATE_NO_WINDOW: a console program gets a console of its own that has no window.
inline constexpr std::uint32_t createNoWindow = 0x08000000;
inline constexpr std::uint32_t createBreakawayFromJob = 0x01000000;

// Console control events, and the exit code of a process that the default handler ends.
inline constexpr std::uint32_t ctrlCEvent = 0;
inline constexpr std::uint32_t ctrlBreakEvent = 1;
inline constexpr std::uint32_t ctrlCloseEvent = 2;
inline constexpr std::uint32_t statusControlCExit = 0xC000013A;

// Job objects.
inline constexpr std::uint32_t jobObjectLimitKillOnJobClose = 0x2000;
// JOB_OBJECT_LIMIT_BREAKAWAY_OK: a member may start children with CREATE_BREAKAWAY_FROM_JOB.
inline constexpr std::uint32_t jobObjectLimitBreakawayOk = 0x800;
inline constexpr std::uint32_t jobObjectExtendedLimitInformationClass = 9;
inline constexpr std::uint32_t jobObjectExtendedLimitInformationSize = 144;

// Service control manager.
inline constexpr std::uint32_t scManagerAllAccess = 0xF003F;
inline constexpr std::uint32_t serviceAllAccess = 0xF01FF;

// Processes.
inline constexpr std::uint32_t processTerminate = 0x0001;
inline constexpr std::uint32_t processQueryLimitedInformation = 0x1000;

}  // namespace platform
