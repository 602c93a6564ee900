/*
 * Decides from header values and a shared token whether a request may be served. The checks are
 * independent of one another and keep no state: one pair extracts and compares the token, one
 * matches the Host against the server's own address and port, and one refuses requests that a
 * browser marks as coming from another site. Tokens come either fresh from the system's random
 * source or from the first line of a file.
 */
#include "access.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <random>

#include "failure.h"

namespace kavcli::serve {

namespace {

constexpr std::size_t kShortestToken = 16;

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::string lowerCase(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool isIpv4Literal(const std::string& name) {
  int dots = 0;
  int digits = 0;
  for (const char c : name) {
    if (c == '.') {
      if (digits == 0) return false;
      ++dots;
      digits = 0;
    } else if (std::isdigit(static_cast<unsigned char>(c)) && ++digits <= 3) {
    } else {
      return false;
    }
  }
  return dots == 3 && digits > 0;
}

// "name:port" split at the last colon outside brackets; the port is -1 when absent or malformed.
std::pair<std::string, int> splitHost(const std::string& host) {
  const auto bracket = host.rfind(']');
  const auto colon = host.rfind(':');
  if (colon == std::string::npos || (bracket != std::string::npos && colon < bracket))
    return {host, -1};
  const std::string port = host.substr(colon + 1);
  // At most five digits keep std::stoi from overflowing. Neither -1 nor -2 can equal a listening
  // port, so hostAllowed refuses both in its one comparison.
  if (port.empty() || port.size() > 5 ||
      !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return {host.substr(0, colon), -2};
  return {host.substr(0, colon), std::stoi(port)};
}

}  // namespace

bool tokenMatches(const std::string& given, const std::string& token) {
  // Differences are gathered over the whole token instead of stopping at the first. Characters
  // missing from a shorter `given` read as zero bytes, and unequal lengths alone already spoil the
  // match.
  unsigned difference = given.size() == token.size() ? 0u : 1u;
  for (std::size_t i = 0; i < token.size(); ++i) {
    const char g = i < given.size() ? given[i] : '\0';
    difference |= static_cast<unsigned char>(g ^ token[i]);
  }
  return difference == 0 && !token.empty();
}

std::optional<std::string> requestToken(const std::string& authorization,
                                        const std::string& cookieHeader,
                                        const std::string& cookieName) {
  const std::string bearer = "bearer ";
  if (authorization.size() > bearer.size() &&
      lowerCase(authorization.substr(0, bearer.size())) == bearer)
    return trimmed(authorization.substr(bearer.size()));
  std::size_t at = 0;
  while (at < cookieHeader.size()) {
    auto end = cookieHeader.find(';', at);
    if (end == std::string::npos) end = cookieHeader.size();
    const std::string pair = trimmed(cookieHeader.substr(at, end - at));
    // Only the first '=' separates name from value, so a value may hold more of them.
    const auto equals = pair.find('=');
    if (equals != std::string::npos && pair.substr(0, equals) == cookieName)
      return pair.substr(equals + 1);
    at = end + 1;
  }
  return std::nullopt;
}

bool hostAllowed(const std::string& host, const HostRule& rule) {
  const std::string name = lowerCase(host);
  for (const auto& extra : rule.extraNames) {
    const std::string allowed = lowerCase(extra);
    if (name == allowed || name == allowed + ":" + std::to_string(rule.port)) return true;
  }
  const auto [address, port] = splitHost(name);
  if (port != rule.port) return false;
  // The search from index 1 must first stop at the closing bracket: "[::1]" passes,
  // "[fe80::1%eth0]" does not.
  const bool ipv6 = address.size() > 2 && address.front() == '[' && address.back() == ']' &&
                    address.find_first_not_of("0123456789abcdef:.", 1) == address.size() - 1;
  return isIpv4Literal(address) || ipv6 || (rule.loopback && address == "localhost");
}

bool originAllowed(const std::string& origin, const std::string& fetchSite,
                   const std::string& host) {
  if (!fetchSite.empty() && fetchSite != "same-origin" && fetchSite != "none") return false;
  if (origin.empty()) return true;
  // An opaque origin, which browsers send as "null", fails this comparison too.
  return lowerCase(origin) == "http://" + lowerCase(host);
}

std::string newToken() {
  std::random_device source;  // the system's random source (getrandom or /dev/urandom)
  static const char kDigits[] = "0123456789abcdef";
  std::string token;
  // Eight words of eight 4-bit digits each make the 64 characters.
  for (int i = 0; i < 8; ++i) {
    const unsigned word = source();
    for (int nibble = 0; nibble < 8; ++nibble) token += kDigits[(word >> (4 * nibble)) & 0xF];
  }
  return token;
}

std::string readTokenFile(const std::string& path) {
  std::ifstream file(path);
  std::string line;
  if (!file || !std::getline(file, line))
    throw Failure(kExitUsage, "--token-file " + path + " cannot be read");
  line = trimmed(line);
  if (line.size() < kShortestToken)
    throw Failure(kExitUsage, "the token in " + path + " is shorter than " +
                                  std::to_string(kShortestToken) + " characters");
  return line;
}

}  // namespace kavcli::serve
