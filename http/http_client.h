// The blocking outgoing GET used for the agent look-up.
#pragma once

#include <string>

// Fetches the URL with a GET on a private event base and returns the body
// followed by one zero byte after a 200 answer, the empty text on any other
// outcome. 302 answers are followed (at most 10 times), 301 answers are not.
// Blocks the calling thread for the whole exchange.
std::string FetchURL(const std::string& url);
