#pragma once

#include <string>

// A URL cut into what a request needs. The split is purely textual: nothing is decoded,
// validated or normalised, and a port or user information stays in the host.
struct UrlParts {
    std::string scheme; // the text before "://", when that comes before any "/", "?" or "#"
    std::string host;   // from the scheme's end (or the start) up to the first "/", "?" or "#"
    std::string path;   // from the "/" that ends the host up to "?" or "#"; "/" when absent
    std::string suffix; // from the first "?" or "#" after the host to the end; may be empty
};

UrlParts SplitUrl(const std::string& url);

// The URL as it may be shown or handed on: the password of its user information left out
// ("http://alice:secret@host/f" -> "http://alice@host/f"); everything else as it was.
std::string WithoutPassword(const std::string& url);
