// Adds a test CA to the machine's root store, so that WinHTTP trusts the test server:
//   trust_test_ca.exe CA.pem

#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// Reads a whole PEM file, decodes it to DER and adds that certificate to the local machine's ROOT
// store. The steps run in order in wmain, and the first that fails ends the run through fail with
// exit code 1; a wrong argument count gives 2. Store closes the handle on each return path.
class Store {
 public:
  explicit Store(HCERTSTORE store) : store_(store) {}
  ~Store() {
    if (store_ != nullptr) CertCloseStore(store_, 0);
  }
  // A copy would close the same handle a second time.
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;
  HCERTSTORE get() const { return store_; }

 private:
  HCERTSTORE store_;
};

int fail(const char* step) {
  std::fprintf(stderr, "trust_test_ca: %s failed: %lu\n", step, GetLastError());
  return 1;
}

}  // namespace

// The startup code of -municode calls this; declared for -Wmissing-declarations.
int wmain(int argc, wchar_t** argv);

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fputs("usage: trust_test_ca CA.pem\n", stderr);
    return 2;
  }
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(_wfopen(argv[1], L"rb"), std::fclose);
  if (!file) return fail("opening the file");
  std::string pem;
  char buffer[4096];
  // The count matters because the last block is usually short: 5000 bytes arrive as 4096, then
  // 904.
  for (std::size_t read; (read = std::fread(buffer, 1, sizeof buffer, file.get())) > 0;) {
    pem.append(buffer, read);
  }
  if (pem.empty()) return fail("reading the file");
  DWORD size = 0;
  // With a null buffer this call only reports the decoded size; the second call fills der.
  if (!CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                            nullptr, &size, nullptr, nullptr)) {
    return fail("CryptStringToBinaryA");
  }
  std::vector<BYTE> der(size);
  if (!CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                            der.data(), &size, nullptr, nullptr)) {
    return fail("CryptStringToBinaryA");
  }
  // Changing the machine-wide store needs administrator rights.
  Store root(
      CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"ROOT"));
  if (root.get() == nullptr) return fail("CertOpenStore");
  // Replacing lets a repeated run with the same certificate succeed instead of failing on the
  // duplicate.
  if (!CertAddEncodedCertificateToStore(root.get(), X509_ASN_ENCODING, der.data(), size,
                                        CERT_STORE_ADD_REPLACE_EXISTING, nullptr)) {
    return fail("CertAddEncodedCertificateToStore");
  }
  std::puts("trusted");
  return 0;
}
