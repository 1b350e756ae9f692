// remove_tree_tool FOLDER NAME: deletes the child NAME of the drive-absolute FOLDER with
// the program's tree walk and prints the milliseconds it took. Exit code 0 on success, 1 on failure
// (with the error on standard error), 2 for wrong arguments.

#include <chrono>
#include <cstdio>
#include <string>

#include "platform/files.h"
#include "program/files_windows.h"
#include "program/tree_removal_windows.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: remove_tree_tool FOLDER NAME\n", stderr);
    return 2;
  }
  const auto started = std::chrono::steady_clock::now();
  program::FolderWalk walk;
  auto folder = walk.open(argv[1]);
  if (!folder) {
    std::fprintf(stderr, "%s\n", folder.error().text().c_str());
    return 1;
  }
  auto tree = platform::openForRemoval(**folder, argv[2]);
  const std::string path = std::string(argv[1]) + "\\" + argv[2];
  const auto error = tree ? program::removeOpened(std::move(*tree), path)
                          : (base::isFileNotFound(tree.error()) ? base::Error() : tree.error());
  if (error.failed()) {
    std::fprintf(stderr, "%s\n", error.text().c_str());
    return 1;
  }
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - started;
  std::printf("%.1f\n", took.count());
  return 0;
}
