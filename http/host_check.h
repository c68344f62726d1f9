// Which names a request's Host header may carry. A page whose host name an
// attacker points at 127.0.0.1 (DNS rebinding) would otherwise be
// same-origin with this server; such a page still sends its own name.
#pragma once

#include <string>
#include <vector>

// The names of the "AllowedHosts" setting: comma-separated, blanks around
// each dropped, empty ones left out, lower-cased.
std::vector<std::string> ParseAllowedHosts(const std::string& setting);

// True for a request without a Host header (null or empty: HTTP/1.0), and
// for a Host that names an IP address (IPv4 dotted, or IPv6 in brackets),
// "localhost", or one of the allowed names (lower case), with or without a
// port. Names compare without regard to case.
bool IsAllowedHost(const char* host, const std::vector<std::string>& allowed);
