#pragma once
// Which running processes belong to the product: its planned executables, a genuine
// quick-support program, and Windows PowerShell from the system folder running one of the
// product's own update or uninstall scripts.

#include <string>
#include <string_view>
#include <vector>

#include "platform/processes.h"
#include "program/layout.h"
#include "program/quick_support_windows.h"

namespace program {

// Whether the process with image `imagePath`, opened as `process`, is the product's.
bool ownsProcess(std::string_view imagePath, const platform::ProcessHandle& process,
                 const Layout& layout, QuickSupportScreen& quickSupport);

// What the image path alone says of a process: the product's (a planned executable or a genuine
// quick-support program), Windows PowerShell of the system folder (whose command line decides), or
// not the product's.
enum class ImageClaim { none, product, powerShell };
ImageClaim claimOfImage(std::string_view imagePath, const Layout& layout,
                        QuickSupportScreen& quickSupport);
// Whether the process opened as `process`, whose image makes `claim`, is the product's.
bool ownsProcess(ImageClaim claim, const platform::ProcessHandle& process, const Layout& layout);

// Whether the split command line `arguments` of a Windows PowerShell process runs one of the
// product's scripts below `programData` with nothing but the accepted options before it.
bool ownedScript(const std::vector<std::string>& arguments, const Layout& layout);

}  // namespace program
