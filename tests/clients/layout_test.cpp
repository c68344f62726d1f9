/*
 * Checks the fixed package layout. Client, terminator and agent-info paths are the given directory
 * plus fixed relative paths, and the default forms use GetModuleDir. The autorun value's name and
 * data are derived from the program path.
 */
#include <gtest/gtest.h>

#include "clients/agent_info.h"
#include "clients/autorun.h"
#include "clients/layout.h"
#include "host/settings.h"

TEST(ClientLayout, PathsAreTheModuleDirectoryPlusFixedRelativePaths) {
  // Blanks in the directory are kept as they are, with no quoting.
  const std::string dir = "/opt/pkg with blanks/";
  EXPECT_EQ("/opt/pkg with blanks/UserClient/UserClient.exe", UserClientPath(dir));
  EXPECT_EQ("/opt/pkg with blanks/SupportClient/SupportClient.exe", SupportClientPath(dir));
  EXPECT_EQ("/opt/pkg with blanks/UserClient/TerminateProcess.exe", UserTerminatePath(dir));
  EXPECT_EQ("/opt/pkg with blanks/SupportClient/TerminateProcess.exe",
            SupportTerminatePath(dir));
  EXPECT_EQ("/opt/pkg with blanks/SupportClient/languageagent.cnf", AgentInfoFilePath(dir));
}

TEST(ClientLayout, DefaultFormsUseTheProgramDirectory) {
  EXPECT_EQ(GetModuleDir() + "UserClient/UserClient.exe", UserClientPath());
  EXPECT_EQ(GetModuleDir() + "SupportClient/SupportClient.exe", SupportClientPath());
  EXPECT_EQ(GetModuleDir() + "SupportClient/languageagent.cnf", GetAgentInfoPath());
}

TEST(ClientLayout, AutorunValueNameAndData) {
  // The name is the last path part without ".exe". A bare file name works the same way, and a name
  // without that extension, such as "Client", stays as it is.
  EXPECT_EQ("UserClient", AutorunValueName("/opt/pkg/UserClient/UserClient.exe"));
  EXPECT_EQ("UserClient", AutorunValueName("UserClient.exe"));
  EXPECT_EQ("Client", AutorunValueName("/opt/pkg/Client"));
  // The data quotes the path, so that blanks stay inside one argument, and then adds " -autorun".
  EXPECT_EQ("\"/opt/p q/UserClient/UserClient.exe\" -autorun",
            AutorunData("/opt/p q/UserClient/UserClient.exe"));
}
