// Where the voice service is: the loopback host and port named by the connector's account-management URL.
#include <arpa/inet.h>
#include <cstdlib>

#include "platform/voice/service/service_local.h"

namespace voice::service {

namespace {

bool ParsePort(const std::string& text, uint16_t* port) {
    if (text.empty() || text.size() > 5)
        return false;
    long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > 65535)
        return false;
    *port = static_cast<uint16_t>(value);
    return true;
}

}  // namespace

bool ParseServiceAddress(const std::string& url, ServiceAddress* address) {
    std::string rest = url;
    const size_t scheme = rest.find("://");
    if (scheme != std::string::npos)
        rest = rest.substr(scheme + 3);
    rest = rest.substr(0, rest.find('/'));
    if (rest.compare(0, 4, "www.") == 0)
        rest = rest.substr(4);
    ServiceAddress a;
    std::string host = rest;
    if (!rest.empty() && rest[0] == '[') {
        const size_t close = rest.find(']');
        if (close == std::string::npos)
            return false;
        host = rest.substr(1, close - 1);
        const std::string after = rest.substr(close + 1);
        if (!after.empty() && (after[0] != ':' || !ParsePort(after.substr(1), &a.port)))
            return false;
    } else if (rest.find(':') != rest.rfind(':')) {
        host = rest;  // a bare IPv6 address carries no port
    } else if (const size_t colon = rest.find(':'); colon != std::string::npos) {
        host = rest.substr(0, colon);
        if (!ParsePort(rest.substr(colon + 1), &a.port))
            return false;
    }
    // Names are not resolved: a resolver could answer with any host, and only this machine is accepted.
    if (host == "localhost")
        host = "127.0.0.1";
    in_addr v4{};
    in6_addr v6{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) {
        if ((ntohl(v4.s_addr) >> 24) != 127)
            return false;
    } else if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
        if (!IN6_IS_ADDR_LOOPBACK(&v6))
            return false;
        a.ipv6 = true;
    } else {
        return false;
    }
    a.host = host;
    *address = a;
    return true;
}

}  // namespace voice::service
