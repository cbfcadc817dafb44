#pragma once

#include <string>

// A URL cut into what a request needs. The split is purely textual: nothing is decoded,
// validated or normalised; a port or user information stays in the host.
struct UrlParts {
    std::string scheme; // the text before "://", when that comes before any "/", "?" or "#"
    std::string host;   // from the scheme's end (or the start) up to the first "/", "?" or "#"
    std::string path;   // from the "/" that ends the host up to "?" or "#"; "/" when absent
    std::string suffix; // from the first "?" or "#" after the host to the end; may be empty
    // The host without its port; user information stays in front. A port that is not a number
    // of 1 to 65535 stays in hostName too, and port is then 0, as for a host without one.
    std::string hostName;
    int port = 0;
};

UrlParts SplitUrl(const std::string& url);

// The URL as it may be shown or handed on: the password of its user information left out
// ("http://alice:secret@host/f" -> "http://alice@host/f"); everything else as it was.
std::string WithoutPassword(const std::string& url);
