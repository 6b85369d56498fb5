// The Windows Credential Manager as the store for the page's keys: one generic credential per
// key, named after the bundle identifier and the key, with the key's label as its comment so
// the user recognises it under "Windows-Anmeldeinformationen".
#include "../shell.h"
#include "wide.h"

#include <windows.h>
#include <wincred.h>

#include <memory>

namespace orvix::platform {

namespace win {

std::wstring widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
  std::wstring out(size_t(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), out.data(), n);
  return out;
}

std::string narrow(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), int(utf16.size()), nullptr, 0, nullptr, nullptr);
  std::string out(size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), int(utf16.size()), out.data(), n, nullptr, nullptr);
  return out;
}

}  // namespace win

namespace {

// The store answers at once; a call takes microseconds and never asks the user anything.
class CredentialStore final : public SecretStore {
 public:
  explicit CredentialStore(std::string app) : app_(std::move(app)) {}

  void lookup(const SecretRequest& request, SecretDone done) override {
    PCREDENTIALW cred = nullptr;
    std::wstring target = targetFor(request);
    if (!CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &cred)) {
      // No such key is an answer too; any other failure means the store is unusable.
      return done({GetLastError() == ERROR_NOT_FOUND, std::nullopt});
    }
    SecretReply reply{true, std::string(reinterpret_cast<const char*>(cred->CredentialBlob), cred->CredentialBlobSize)};
    SecureZeroMemory(cred->CredentialBlob, cred->CredentialBlobSize);
    CredFree(cred);
    done(std::move(reply));
  }

  void store(const SecretRequest& request, SecretDone done) override {
    std::wstring target = targetFor(request);
    std::wstring label = win::widen(request.label);
    std::wstring user = win::widen(request.name);
    std::string blob = request.value;
    CREDENTIALW cred{};
    cred.Type = CRED_TYPE_GENERIC;
    cred.TargetName = target.data();
    cred.Comment = label.data();
    cred.UserName = user.data();
    cred.CredentialBlobSize = DWORD(blob.size());
    cred.CredentialBlob = reinterpret_cast<LPBYTE>(blob.data());
    cred.Persist = CRED_PERSIST_LOCAL_MACHINE;
    const bool ok = CredWriteW(&cred, 0);
    SecureZeroMemory(blob.data(), blob.size());
    done({ok, std::nullopt});
  }

  void clear(const SecretRequest& request, SecretDone done) override {
    std::wstring target = targetFor(request);
    const bool ok = CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0) || GetLastError() == ERROR_NOT_FOUND;
    done({ok, std::nullopt});
  }

 private:
  std::wstring targetFor(const SecretRequest& request) const { return win::widen(app_ + "/" + request.name); }

  std::string app_;
};

}  // namespace

std::shared_ptr<SecretStore> createSecretStore(const AppContext& ctx) {
  return std::make_shared<CredentialStore>(ctx.bundleId);
}

}  // namespace orvix::platform
