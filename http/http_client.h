// TEAM NOTE (the lead removes this block before committing): rules for everyone working in this tree, see /tmp/rules.txt — in short: never name the design document or its numbered sections in code, comments, tests or file names; never fetch or read an existing implementation of this or a similar product; do not git commit (the lead commits); mend obvious faults and report them; build only your own targets in your own build directory.
// The blocking outgoing GET used for the agent look-up.
#pragma once

#include <string>

// Fetches the URL with a GET on a private event base and returns the body
// followed by one zero byte after a 200 answer, the empty text on any other
// outcome. 302 answers are followed (at most 10 times), 301 answers are not.
// Blocks the calling thread for the whole exchange.
std::string FetchURL(const std::string& url);
