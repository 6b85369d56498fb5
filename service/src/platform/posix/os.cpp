#include "platform/os.hpp"

#include "charset.hpp"

#include <fcntl.h>
#include <iconv.h>
#include <malloc.h>
#include <poll.h>
#include <pthread.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <unordered_map>

namespace orvix::service::os {

void prepareProcess() {
  std::signal(SIGPIPE, SIG_IGN);
  // Page buffers of several MiB come and go all the time; glibc would move its mmap
  // threshold up after the first ones and keep the freed memory in the heap for ever.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  // Every request in flight holds two sockets; the default soft limit of 1024 would cap us.
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }
}

void startSockets() {}

bool readyNow(NativeSocket s, bool forRead) {
  pollfd p{s, short(forRead ? POLLIN : POLLOUT), 0};
  return ::poll(&p, 1, 0) > 0;
}

NativeSocket openSocket(int family, int type, int protocol) { return ::socket(family, type | SOCK_CLOEXEC, protocol); }

int closeSocket(NativeSocket s) { return ::close(s); }

void keepFromChildren(NativeSocket s) { ::fcntl(s, F_SETFD, ::fcntl(s, F_GETFD) | FD_CLOEXEC); }

bool peerClosed(NativeSocket s) {
  char probe;
  const ssize_t n = ::recv(s, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
  return !(n > 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)));
}

void setEnvironment(const char* name, const char* value) {
  if (value) ::setenv(name, value, 1);
  else ::unsetenv(name);
}

void nameThread(const char* name) { pthread_setname_np(pthread_self(), name); }

bool randomBytes(unsigned char* out, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    ssize_t r = getrandom(out + got, n - got, 0);
    if (r <= 0) return false;
    got += std::size_t(r);
  }
  return true;
}

namespace {

// The glibc iconv converter that implements each encoding (superset forms where
// browsers decode with the superset: Big5-HKSCS, GB18030, windows-31j, windows-949).
const char* iconvName(const std::string& enc) {
  static const std::unordered_map<std::string, const char*> names = {
      {"IBM866", "IBM866"}, {"ISO-8859-8-I", "ISO-8859-8"}, {"macintosh", "MACINTOSH"},
      {"windows-874", "WINDOWS-874"}, {"x-mac-cyrillic", "MAC-CYRILLIC"}, {"GBK", "GB18030"},
      {"gb18030", "GB18030"}, {"Big5", "BIG5-HKSCS"}, {"Shift_JIS", "WINDOWS-31J"}, {"EUC-KR", "CP949"},
  };
  auto it = names.find(enc);
  if (it != names.end()) return it->second;
  if (enc.rfind("windows-", 0) == 0) {
    static thread_local std::string cp;
    cp = "CP" + enc.substr(8);
    return cp.c_str();
  }
  return enc.c_str();  // ISO-8859-n, KOI8-R/U, EUC-JP, ISO-2022-JP, UTF-16BE/LE as named
}

const char kReplacement[] = "\xEF\xBF\xBD";

}  // namespace

std::string legacyToUtf8(std::string_view bytes, const std::string& enc, bool& ok) {
  iconv_t cd = iconv_open("UTF-8", iconvName(enc));
  ok = cd != iconv_t(-1);
  if (!ok) return {};
  std::string out;
  out.resize(bytes.size() * 2 + 16);
  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  size_t used = 0;
  const bool cp1252 = enc == "windows-1252";
  while (inLeft > 0) {
    char* dst = out.data() + used;
    size_t dstLeft = out.size() - used;
    size_t r = iconv(cd, &in, &inLeft, &dst, &dstLeft);
    used = out.size() - dstLeft;
    if (r != size_t(-1)) break;
    if (errno == E2BIG) {
      out.resize(out.size() * 2);
      continue;
    }
    // Invalid (EILSEQ) or cut short at the end (EINVAL): one replacement, skip a byte.
    std::string rep;
    if (cp1252) appendCodePoint(rep, static_cast<unsigned char>(*in));  // bytes glibc leaves undefined map to C1
    else rep = kReplacement;
    if (out.size() - used < rep.size()) out.resize(out.size() * 2 + rep.size());
    std::copy(rep.begin(), rep.end(), out.begin() + used);
    used += rep.size();
    if (errno == EINVAL && !cp1252) {
      inLeft = 0;
      break;
    }
    ++in;
    --inLeft;
  }
  // Flush a stateful encoding (ISO-2022-JP) back to its initial state.
  char* dst = out.data() + used;
  size_t dstLeft = out.size() - used;
  if (dstLeft < 16) {
    out.resize(out.size() + 16);
    dst = out.data() + used;
    dstLeft = out.size() - used;
  }
  iconv(cd, nullptr, nullptr, &dst, &dstLeft);
  used = out.size() - dstLeft;
  iconv_close(cd);
  out.resize(used);
  return out;
}

}  // namespace orvix::service::os
