// nt_floor_tool.exe FOLDER NAME: deletes the child NAME of the drive-absolute FOLDER with the
// least the native API allows, and prints the milliseconds it took: the floor that the program's
// tree walk is measured against. Per folder one NtCreateFile relative to its parent, listings by
// NtQueryDirectoryFile into a 64 KiB buffer, a disposition and a close; per file one relative
// NtCreateFile with FILE_DELETE_ON_CLOSE, FILE_OPEN_REPARSE_POINT and FILE_NON_DIRECTORY_FILE and
// its NtClose. It proves nothing about what it deletes: a benchmark, never a way to remove.
// Exit code 0 on success, 1 on failure (the status on standard error), 2 for wrong arguments.

#include <windows.h>
#include <winternl.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

int wmain(int argc, wchar_t** argv);

namespace {

constexpr ULONG fileDirectoryInformation = 1;
constexpr ULONG fileDispositionInformation = 13;
constexpr NTSTATUS statusNoMoreFiles = static_cast<NTSTATUS>(0x80000006);
constexpr ULONG listingBytes = 64 * 1024;

struct DirectoryEntry {
  ULONG NextEntryOffset;
  ULONG FileIndex;
  LARGE_INTEGER CreationTime;
  LARGE_INTEGER LastAccessTime;
  LARGE_INTEGER LastWriteTime;
  LARGE_INTEGER ChangeTime;
  LARGE_INTEGER EndOfFile;
  LARGE_INTEGER AllocationSize;
  ULONG FileAttributes;
  ULONG FileNameLength;
  WCHAR FileName[1];
};

using QueryDirectoryFile = NTSTATUS(NTAPI*)(HANDLE, HANDLE, PVOID, PVOID, PIO_STATUS_BLOCK, PVOID,
                                            ULONG, ULONG, BOOLEAN, PUNICODE_STRING, BOOLEAN);
using SetInformationFile = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, ULONG);

// The two calls that winternl.h does not declare, bound from ntdll.
struct NativeCalls {
  QueryDirectoryFile queryDirectory = nullptr;
  SetInformationFile setInformation = nullptr;
};

template <class Function>
Function bound(HMODULE module, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

NTSTATUS openRelative(HANDLE parent, std::wstring_view name, ACCESS_MASK access, ULONG options,
                      HANDLE& opened) {
  UNICODE_STRING text;
  text.Buffer = const_cast<wchar_t*>(name.data());
  text.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  text.MaximumLength = text.Length;
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, parent, nullptr);
  IO_STATUS_BLOCK io{};
  return NtCreateFile(&opened, access | SYNCHRONIZE, &attributes, &io, nullptr, 0,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN,
                      options | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
}

NTSTATUS removeFolder(const NativeCalls& nt, HANDLE parent, std::wstring_view name,
                      std::vector<char>& buffer);

// Everything in the open folder, by one listing buffer at a time.
NTSTATUS removeChildren(const NativeCalls& nt, HANDLE folder, std::vector<char>& buffer) {
  for (;;) {
    IO_STATUS_BLOCK io{};
    NTSTATUS status =
        nt.queryDirectory(folder, nullptr, nullptr, nullptr, &io, buffer.data(), listingBytes,
                          fileDirectoryInformation, FALSE, nullptr, FALSE);
    if (status == statusNoMoreFiles) return 0;
    if (status < 0) return status;
    // Subfolders are entered after the listing, whose buffer they reuse.
    std::vector<std::wstring> folders;
    for (ULONG offset = 0;;) {
      const auto* entry = reinterpret_cast<const DirectoryEntry*>(buffer.data() + offset);
      const std::wstring_view name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
      if (name != L"." && name != L"..") {
        if ((entry->FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
          folders.emplace_back(name);
        } else {
          HANDLE file = nullptr;
          status = openRelative(folder, name, DELETE,
                                FILE_DELETE_ON_CLOSE | FILE_NON_DIRECTORY_FILE, file);
          if (status < 0) return status;
          NtClose(file);
        }
      }
      if (entry->NextEntryOffset == 0) break;
      offset += entry->NextEntryOffset;
    }
    for (const auto& child : folders) {
      status = removeFolder(nt, folder, child, buffer);
      if (status < 0) return status;
    }
  }
}

NTSTATUS removeFolder(const NativeCalls& nt, HANDLE parent, std::wstring_view name,
                      std::vector<char>& buffer) {
  HANDLE folder = nullptr;
  NTSTATUS status =
      openRelative(parent, name, DELETE | FILE_LIST_DIRECTORY, FILE_DIRECTORY_FILE, folder);
  if (status < 0) return status;
  status = removeChildren(nt, folder, buffer);
  if (status >= 0) {
    BOOLEAN deleteFile = TRUE;
    IO_STATUS_BLOCK io{};
    status =
        nt.setInformation(folder, &io, &deleteFile, sizeof(deleteFile), fileDispositionInformation);
  }
  NtClose(folder);
  return status;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fputs("usage: nt_floor_tool FOLDER NAME\n", stderr);
    return 2;
  }
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  const NativeCalls nt{bound<QueryDirectoryFile>(ntdll, "NtQueryDirectoryFile"),
                       bound<SetInformationFile>(ntdll, "NtSetInformationFile")};
  if (nt.queryDirectory == nullptr || nt.setInformation == nullptr) {
    std::fputs("ntdll lacks NtQueryDirectoryFile or NtSetInformationFile\n", stderr);
    return 1;
  }
  const auto started = std::chrono::steady_clock::now();
  const std::wstring folderPath = std::wstring(L"\\??\\") + argv[1];
  HANDLE folder = nullptr;
  NTSTATUS status =
      openRelative(nullptr, folderPath, FILE_LIST_DIRECTORY, FILE_DIRECTORY_FILE, folder);
  if (status >= 0) {
    std::vector<char> buffer(listingBytes);
    status = removeFolder(nt, folder, argv[2], buffer);
    NtClose(folder);
  }
  if (status < 0) {
    std::fprintf(stderr, "NTSTATUS 0x%08lx\n", static_cast<unsigned long>(status));
    return 1;
  }
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - started;
  std::printf("%.1f\n", took.count());
  return 0;
}
