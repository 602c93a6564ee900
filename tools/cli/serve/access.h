// Who may use the dashboard: the token every request carries, the Host a request names (against
// DNS rebinding) and the Origin of a request that changes something (against cross-site
// requests). Pure functions over the request's header values.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace kavcli::serve {

// Whether `given` equals `token`, in time that depends only on their lengths, not on where they
// first differ.
bool tokenMatches(const std::string& given, const std::string& token);

// The token a request carries: "Authorization: Bearer T", else the page's cookie `cookieName`
// in the Cookie header; nothing when neither is there.
std::optional<std::string> requestToken(const std::string& authorization,
                                        const std::string& cookieHeader,
                                        const std::string& cookieName);

struct HostRule {
  int port = 0;                         // the port the server listens on
  bool loopback = false;                // it listens on a loopback address: "localhost" is fine
  std::vector<std::string> extraNames;  // --allow-host names, with or without ":PORT"
};

// Whether `host` (the Host header) names this server: an IP address literal (no DNS in the way)
// or, on loopback, "localhost", at the listening port; or a name given with --allow-host.
bool hostAllowed(const std::string& host, const HostRule& rule);

// Whether a state-changing request may go on: a browser names its page's origin, which must be
// this server's own ("http://" + the Host it asked); a request without Origin (curl, a script)
// is no cross-site request. `fetchSite` is Sec-Fetch-Site, where the browser sends it.
bool originAllowed(const std::string& origin, const std::string& fetchSite,
                   const std::string& host);

// 32 random bytes from the system's random source, as 64 hexadecimal digits.
std::string newToken();

// The token kept in `path`: its first line, without surrounding blanks. Throws a usage Failure
// when the file cannot be read or the token is shorter than 16 characters.
std::string readTokenFile(const std::string& path);

}  // namespace kavcli::serve
