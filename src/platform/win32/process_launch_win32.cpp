#include "platform/win32/process_launch.h"

#include <memory>
#include <vector>

#include "base/command_line.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/windows_error.h"

namespace platform::win32 {
namespace {

// A PROC_THREAD_ATTRIBUTE_LIST that names the handles the child may inherit.
class InheritedHandleList {
 public:
  static base::Result<std::unique_ptr<InheritedHandleList>> create(std::vector<HANDLE> handles) {
    auto list = std::unique_ptr<InheritedHandleList>(new InheritedHandleList(std::move(handles)));
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    list->storage_.resize(size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list->storage_.data());
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size)) return lastError();
    list->attributes_ = attributes;
    if (!UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                   list->handles_.data(), list->handles_.size() * sizeof(HANDLE),
                                   nullptr, nullptr)) {
      return lastError();
    }
    return list;
  }
  ~InheritedHandleList() {
    if (attributes_ != nullptr) DeleteProcThreadAttributeList(attributes_);
  }
  InheritedHandleList(const InheritedHandleList&) = delete;
  InheritedHandleList& operator=(const InheritedHandleList&) = delete;

  LPPROC_THREAD_ATTRIBUTE_LIST attributes() const { return attributes_; }

 private:
  explicit InheritedHandleList(std::vector<HANDLE> handles) : handles_(std::move(handles)) {}

  // The list refers to this storage and to the handle array until it is deleted.
  std::vector<HANDLE> handles_;
  std::vector<unsigned char> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST attributes_ = nullptr;
};

// "NAME=value" entries, each ended by a NUL, and one more NUL after the last (two for none).
base::Result<std::wstring> environmentBlock(const std::vector<std::string>& entries) {
  std::wstring block;
  for (const auto& entry : entries) {
    auto wide = toWide(entry);
    if (!wide) return wide.error();
    block += *wide;
    block += L'\0';
  }
  if (entries.empty()) block += L'\0';
  block += L'\0';
  return block;
}

std::vector<HANDLE> distinctHandles(const ChildStreams& streams) {
  std::vector<HANDLE> handles;
  for (HANDLE handle : {streams.input, streams.output, streams.error}) {
    if (handle == nullptr) continue;
    bool seen = false;
    for (HANDLE known : handles) seen = seen || known == handle;
    if (!seen) handles.push_back(handle);
  }
  return handles;
}

}  // namespace

base::Result<LaunchedProcess> launchProcess(const ChildOptions& options,
                                            const ChildStreams& streams) {
  auto program = toWide(options.program);
  if (!program) return program.error();
  auto composed = base::composeCommandLine(options.program, options.arguments);
  if (!composed) return composed.error();
  auto commandLine = toWide(*composed);
  if (!commandLine) return commandLine.error();
  std::wstring directory;
  if (!options.workingDirectory.empty()) {
    auto wide = toWide(options.workingDirectory);
    if (!wide) return wide.error();
    directory = std::move(*wide);
  }
  std::wstring environment;
  DWORD flags = EXTENDED_STARTUPINFO_PRESENT;
  if (options.breakawayFromJob) flags |= CREATE_BREAKAWAY_FROM_JOB;
  if (options.ownConsole) flags |= CREATE_NO_WINDOW;
  if (options.environment) {
    auto block = environmentBlock(*options.environment);
    if (!block) return block.error();
    environment = std::move(*block);
    flags |= CREATE_UNICODE_ENVIRONMENT;
  }
  auto inherited = InheritedHandleList::create(distinctHandles(streams));
  if (!inherited) return inherited.error();

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = streams.input;
  startup.StartupInfo.hStdOutput = streams.output;
  startup.StartupInfo.hStdError = streams.error;
  if (options.hideWindow) {
    startup.StartupInfo.dwFlags |= STARTF_USESHOWWINDOW;
    startup.StartupInfo.wShowWindow = SW_HIDE;
  }
  startup.lpAttributeList = (*inherited)->attributes();

  PROCESS_INFORMATION created{};
  if (!CreateProcessW(program->c_str(), commandLine->data(), nullptr, nullptr, TRUE, flags,
                      options.environment ? environment.data() : nullptr,
                      directory.empty() ? nullptr : directory.c_str(), &startup.StartupInfo,
                      &created)) {
    return lastError();
  }
  CloseHandle(created.hThread);
  return LaunchedProcess{KernelHandle(toRaw(created.hProcess)), created.dwProcessId};
}

}  // namespace platform::win32
