#pragma once
// The programs installed on the simulated machine: each image path names the function a process
// of it runs. Paths are compared without regard to letter case. Only touched under the machine
// lock.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

// The program's main function: its arguments after the program name, its exit code.
using Program = std::function<int(const std::vector<std::string>& arguments)>;

class ProgramRegistry {
 public:
  // Registering a path again replaces its program.
  void add(std::string_view imagePath, Program program);
  // Nothing when no program is registered at the path.
  std::shared_ptr<const Program> find(std::string_view imagePath) const;

 private:
  std::map<std::string, std::shared_ptr<const Program>, std::less<>> programs_;
};

}  // namespace sim
