// The diagnostic log.
#pragma once

// Appends one line "(TTTTTTTT)HH:MM:SS.mmm: " + message to the log when
// logging is on; returns at once when it is off. Logging is decided once, at
// the first call: on exactly when the debug marker file exists then. The
// message supplies its own line end and is cut to 1023 bytes. Failures are
// silent: a line that can be written nowhere is lost.
void WriteLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Forgets the decision of the first call, so that tests can decide again.
void ResetLogStateForTesting();
