/*
 * Reads the host's command line and environment into HostArgs, writes the German help text and
 * tells whether a service base names this machine. parseHostArgs stops at the first help, version
 * or bad option. hostHelp calls embeddedListenAddress to choose between describing the service
 * inside the app and naming the built-in base. Options for test builds are accepted and listed
 * only when testBuild is true.
 */
#include "cli.h"

namespace orvix {

namespace {

// Splits on commas and drops empty items: "a,,b," gives {"a", "b"}.
std::vector<std::string> splitList(std::string_view s) {
  std::vector<std::string> out;
  while (!s.empty()) {
    size_t comma = s.find(',');
    std::string_view item = s.substr(0, comma);
    if (!item.empty()) out.emplace_back(item);
    if (comma == std::string_view::npos) break;
    s.remove_prefix(comma + 1);
  }
  return out;
}

}  // namespace

HostArgs parseHostArgs(const std::vector<std::string>& args, const char* envBase, const char* envPublic,
                       bool testBuild) {
  HostArgs out;
  // Environment values are set first, so a later --service overwrites them; an empty
  // ORVIX_SERVICE_BASE counts as unset.
  if (envBase && *envBase) out.serviceBase = envBase;
  if (testBuild && envPublic) out.publicStandIns = splitList(envPublic);
  // Returns a copy of out marked as a usage error, so parsing ends at the first bad argument.
  auto usage = [&out](std::string why) {
    out.run = HostArgs::Run::usageError;
    out.error = std::move(why) + " (siehe orvix-ranking --help)";
    return out;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      out.run = HostArgs::Run::help;
      return out;
    }
    if (a == "--version") {
      out.run = HostArgs::Run::version;
      return out;
    }
    if (a == "--service") {
      // A trailing --service with nothing after it is an error; otherwise the next argument is
      // taken as the address and skipped.
      if (i + 1 == args.size()) return usage("--service braucht eine Adresse");
      out.serviceBase = args[++i];
    } else if (a.starts_with("--service=")) {
      out.serviceBase = a.substr(10);
    } else if (testBuild && a == "--automation") {
      out.automation = true;
    } else {
      return usage("unbekannte Option „" + a + "“");
    }
  }
  return out;
}

std::string hostHelp(std::string_view builtInBase, bool testBuild) {
  std::string text =
      "Orvix Ranking 1.0.0 – SEO-Analyse, Tempo-Test, Google-Position und Auto-Fix für deine Website\n"
      "\n"
      "Aufruf: orvix-ranking [Optionen]\n"
      "\n";
  if (embeddedListenAddress(builtInBase))
    text +=
        "Ohne Optionen läuft der Begleitdienst, der fremde Seiten für die Analyse abruft, in der App\n"
        "selbst: auf 127.0.0.1 mit einem Port, der bei jedem Start neu gewählt wird, und nur für die App\n"
        "erreichbar. Er ruft auch Adressen in deinem eigenen Netz ab (etwa einen Testserver), aber nur\n"
        "die, die du selbst eingibst.\n";
  else
    text += "Ohne Optionen nutzt die App den Begleitdienst unter " + std::string(builtInBase) + ".\n";
  text +=
      "\n"
      "Optionen:\n"
      "  --service=ADRESSE  einen externen Begleitdienst nutzen (http- oder https-Adresse,\n"
      "                     z. B. https://dienst.example.de/); auch über die Umgebungsvariable\n"
      "                     ORVIX_SERVICE_BASE (die Option hat Vorrang)\n";
  if (testBuild)
    text += "  --automation       Testbuild: Steuerung durch WebKitWebDriver erlauben\n";
  text +=
      "  --help, -h         diese Hilfe zeigen\n"
      "  --version          die Version zeigen\n";
  return text;
}

std::optional<std::string> embeddedListenAddress(std::string_view base) {
  if (!base.starts_with("http://")) return std::nullopt;
  std::string_view rest = base.substr(7);
  std::string_view authority = rest.substr(0, rest.find('/'));
  if (authority.find('@') != std::string_view::npos) return std::nullopt;
  std::string_view host = authority;
  // Only "[::1]" qualifies as a bracketed host. Without a closing bracket, find yields npos, npos
  // + 1 wraps to 0, and the empty host fails the comparison.
  if (host.starts_with("[")) {
    host = host.substr(0, host.find(']') + 1);
    return host == "[::1]" ? std::optional<std::string>("::1") : std::nullopt;
  }
  host = host.substr(0, host.find(':'));
  if (host == "localhost") return "127.0.0.1";
  // 127.0.0.0/8 in dotted form only: any other spelling is not what a build setting means.
  int parts = 0, value = -1;
  // value is -1 while the current part has no digit yet, so an empty part such as "127..0.1" fails
  // at its dot; a part above 255 fails as soon as it is read.
  for (char c : host) {
    if (c == '.') {
      if (value < 0 || value > 255) return std::nullopt;
      ++parts;
      value = -1;
    } else if (c >= '0' && c <= '9') {
      value = (value < 0 ? 0 : value * 10) + (c - '0');
      if (value > 255) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  if (parts != 3 || value < 0 || !host.starts_with("127.")) return std::nullopt;
  return std::string(host);
}

}  // namespace orvix
