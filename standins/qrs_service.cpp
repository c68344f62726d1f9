// Stand-in for the user client's service "QRS Service": started by the
// service manager, it reports the states that "UserClient.exe -install"
// and "-stop" ask for, and ends once it has reported stopped.
#include "platform/service_setup.h"

int main() { return plat::ServeStandinService("QRS Service") ? 0 : 1; }
