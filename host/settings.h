// The program directory and the settings file beside the executable.
#pragma once

#include <string>

// Full path of the running executable.
std::string GetModulePath();

// The program directory: the program path up to and including its last
// separator; empty when there is none or it is the first character.
const std::string& GetModuleDir();

// The settings file "VarnidoAPIServer.conf" in the program directory; empty
// when the directory is empty.
const std::string& GetConfPath();

// Reads key of section from an INI file; values keep at most 1023 bytes. A
// missing file, section or key reads as the empty text.
std::string ReadSetting(const std::string& section, const std::string& key,
                        const std::string& path);

// Settings of section "main" of the settings file.
constexpr const char* kSettingsSection = "main";

// C decimal conversion as atoi: leading blanks, optional sign, digits up to
// the first other character; 0 when there are none. Overflow wraps instead
// of being undefined.
int ParseDecimal(const std::string& text);

// As ParseDecimal, but a number past the 32-bit range gives the nearest end
// of the range instead of wrapping.
int ParseDecimalClamped(const std::string& text);

// What the settings file says about the shared secret of the session keys.
struct ServerSecret {
  enum Kind {
    kSecret,      // a secret is set: keys are checked
    kOpen,        // no settings file, or "ServerSecureKey=" with nothing after
                  // it: every key is accepted
    kRefused,     // a file that cannot be read as text, or has no
                  // ServerSecureKey at all: every key is refused
  } kind = kOpen;
  std::string secret;
  std::string why;  // for kOpen and kRefused: one line telling why
};

// Reads the secret from the settings file at `path`. A broken file never
// turns the keys off: only a missing file and an explicitly empty key do.
ServerSecret ReadServerSecret(const std::string& path);
