#pragma once
// The test device-management server (receipt_server.py) as a child process of a Linux test: it
// listens on 127.0.0.1 with a CA and certificates made at its start, answers as the test sets its
// mode and records every request it received.

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace test_support {

struct RecordedRequest {
  std::string method;
  std::string path;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The values of every header of this name, letter case ignored as HTTP does.
  std::vector<std::string> header(std::string_view name) const {
    std::vector<std::string> values;
    for (const auto& [key, value] : headers) {
      if (key.size() == name.size() &&
          std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) ==
                   std::tolower(static_cast<unsigned char>(b));
          })) {
        values.push_back(value);
      }
    }
    return values;
  }
};

class ReceiptServer {
 public:
  // `names`: the DNS names its certificate holds; a redirect leads to the second one.
  explicit ReceiptServer(const std::vector<std::string>& names) {
    char pattern[] = "/tmp/odd-receipt-server.XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    folder_ = pattern;
    const std::string script =
        (std::filesystem::path(__FILE__).parent_path() / "receipt_server.py").string();
    std::vector<std::string> words = {"/usr/bin/python3", script, folder_.string()};
    words.insert(words.end(), names.begin(), names.end());
    pid_ = fork();
    if (pid_ == 0) {
      std::vector<char*> argv;
      for (auto& word : words) argv.push_back(word.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    if (pid_ < 0) throw std::runtime_error("fork failed");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!std::filesystem::exists(folder_ / "port")) {
      if (std::chrono::steady_clock::now() > deadline || waitpid(pid_, nullptr, WNOHANG) != 0) {
        throw std::runtime_error("the receipt test server did not start");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    port_ = static_cast<std::uint16_t>(std::stoi(read("port")));
    caPem_ = read("ca.pem");
  }
  ~ReceiptServer() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  ReceiptServer(const ReceiptServer&) = delete;
  ReceiptServer& operator=(const ReceiptServer&) = delete;

  std::uint16_t port() const { return port_; }
  const std::string& caPem() const { return caPem_; }

  // How the next connections are answered (see receipt_server.py); the record starts anew.
  void answer(std::string_view mode) {
    std::filesystem::remove(folder_ / "requests.jsonl");
    std::ofstream(folder_ / "mode.new") << mode << "\n";
    std::filesystem::rename(folder_ / "mode.new", folder_ / "mode");
  }

  std::vector<RecordedRequest> requests() const {
    std::vector<RecordedRequest> result;
    std::ifstream lines(folder_ / "requests.jsonl");
    std::string line;
    while (std::getline(lines, line)) {
      const auto entry = nlohmann::json::parse(line);
      RecordedRequest request{entry.at("method"), entry.at("path"), {}, entry.at("body")};
      for (const auto& header : entry.at("headers"))
        request.headers.emplace_back(header[0], header[1]);
      result.push_back(std::move(request));
    }
    return result;
  }

 private:
  std::string read(const char* name) const {
    std::ifstream file(folder_ / name);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  std::filesystem::path folder_;
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
  std::string caPem_;
};

}  // namespace test_support
