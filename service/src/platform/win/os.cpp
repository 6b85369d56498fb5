#include "platform/os.hpp"

#include <windows.h>
#include <bcrypt.h>
#include <pthread.h>

#include <string>
#include <unordered_map>

namespace orvix::service::os {

void startSockets() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  (void)started;
}

// No SIGPIPE and no descriptor limit to raise here.
void prepareProcess() { startSockets(); }

bool readyNow(NativeSocket s, bool forRead) {
  WSAPOLLFD p{s, short(forRead ? POLLRDNORM : POLLWRNORM), 0};
  return WSAPoll(&p, 1, 0) > 0;
}

NativeSocket openSocket(int family, int type, int protocol) {
  return WSASocketW(family, type, protocol, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
}

int closeSocket(NativeSocket s) { return ::closesocket(s); }

void keepFromChildren(NativeSocket s) { SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0); }

bool peerClosed(NativeSocket s) {
  // Readable with nothing to read is the end of the stream; an error is a reset.
  u_long pending = 0;
  if (ioctlsocket(s, FIONREAD, &pending) != 0) return true;
  return pending == 0;
}

void setEnvironment(const char* name, const char* value) { _putenv_s(name, value ? value : ""); }

void nameThread(const char* name) { pthread_setname_np(pthread_self(), name); }

bool randomBytes(unsigned char* out, std::size_t n) {
  return BCryptGenRandom(nullptr, out, ULONG(n), BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0;
}

namespace {

// The Windows code page for each WHATWG encoding (superset forms where browsers decode with
// the superset: GB18030, windows-31j, windows-949); 0 where Windows has none.
UINT codePage(const std::string& enc) {
  static const std::unordered_map<std::string, UINT> pages = {
      {"IBM866", 866},          {"ISO-8859-2", 28592},  {"ISO-8859-3", 28593},    {"ISO-8859-4", 28594},
      {"ISO-8859-5", 28595},    {"ISO-8859-6", 28596},  {"ISO-8859-7", 28597},    {"ISO-8859-8", 28598},
      {"ISO-8859-8-I", 28598},  {"ISO-8859-13", 28603}, {"ISO-8859-15", 28605},   {"KOI8-R", 20866},
      {"KOI8-U", 21866},        {"macintosh", 10000},   {"windows-874", 874},     {"x-mac-cyrillic", 10017},
      {"GBK", 54936},           {"gb18030", 54936},     {"Big5", 950},            {"EUC-JP", 20932},
      {"ISO-2022-JP", 50220},   {"Shift_JIS", 932},     {"EUC-KR", 949},
  };
  if (auto it = pages.find(enc); it != pages.end()) return it->second;
  if (enc.rfind("windows-", 0) == 0) return UINT(std::stoul(enc.substr(8)));
  return 0;
}

std::string wideToUtf8(const wchar_t* w, int n) {
  if (n == 0) return {};
  int len = WideCharToMultiByte(CP_UTF8, 0, w, n, nullptr, 0, nullptr, nullptr);
  std::string out(size_t(len), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w, n, out.data(), len, nullptr, nullptr);
  return out;
}

}  // namespace

std::string legacyToUtf8(std::string_view bytes, const std::string& enc, bool& ok) {
  ok = true;
  if (enc == "UTF-16LE" || enc == "UTF-16BE") {
    // Unpaired surrogates and a dangling last byte become U+FFFD.
    std::wstring w;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
      auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
      w += wchar_t(enc == "UTF-16LE" ? a | (b << 8) : (a << 8) | b);
    }
    if (bytes.size() % 2) w += wchar_t(0xFFFD);
    return wideToUtf8(w.data(), int(w.size()));
  }
  const UINT cp = codePage(enc);
  if (cp == 0 || !IsValidCodePage(cp)) {
    ok = false;
    return {};
  }
  if (bytes.empty()) return {};
  // Without MB_ERR_INVALID_CHARS Windows puts U+FFFD (or the code page's own default) for
  // bytes that are not valid in the encoding.
  const int n = MultiByteToWideChar(cp, 0, bytes.data(), int(bytes.size()), nullptr, 0);
  if (n <= 0) {
    ok = false;
    return {};
  }
  std::wstring w(size_t(n), L'\0');
  MultiByteToWideChar(cp, 0, bytes.data(), int(bytes.size()), w.data(), n);
  return wideToUtf8(w.data(), n);
}

}  // namespace orvix::service::os
