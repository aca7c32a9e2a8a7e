// Whether the program runs, as a helper sees it: the program's first copy
// owns its session-bus name.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <cstring>

#include "helpers/dbus/xpctransport.h"
#include "helpers/shell/helpershell.h"
#include "tests/helpers/dbus/helper_process.h"
#include "tests/helpers/dbus/recorder.h"

namespace helpers_dbus_main_main_running_test {

using namespace tavio_test;

// The helper is asked three times: before the name has an owner, while another connection holds
// it, and after the release. The last question shows that the answer follows the present owner and
// is not remembered.
TEST(HelperShell, MainAppRunsWhenItsNameHasAnOwner) {
  ASSERT_NE(getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "needs the session bus of the test script";
  TestApp();
  HelperProcess helper;
  ASSERT_TRUE(helper.Start(UniqueServiceName("Main")));
  Recorder rec;
  LXPCClient client(&rec, 0);
  client.AddKey("MAIN_RUNNING_REPLY", LXPCDataTypeBool);
  ASSERT_TRUE(client.Connect(helper.service.c_str(), 0, true));
  auto ask = [&] {
    // Without this, the reply to the previous question would still count and end the wait at once
    // with an old answer.
    rec.Clear();
    LXPCData item{};
    strcpy(item.key, "MAIN_RUNNING");
    item.type = LXPCDataTypeBool;
    item.value = 1;
    client.SendMessage(helper.service.c_str(), 0, &item, 1, true);
    EXPECT_TRUE(SpinUntil([&] { return rec.Count(2) > 0; }));
    // The count is tested again because EXPECT_TRUE does not leave the lambda after a timeout, and
    // indexing an empty vector would be undefined.
    return rec.Count(2) > 0 && rec.Of(2)[0].items[0].value == 1;
  };
  EXPECT_FALSE(ask());
  QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("main-app"));
  ASSERT_TRUE(other.registerService(QStringLiteral(LXPC_MAIN_APP_BUS_NAME)));
  EXPECT_TRUE(ask());
  other.unregisterService(QStringLiteral(LXPC_MAIN_APP_BUS_NAME));
  QDBusConnection::disconnectFromBus(QStringLiteral("main-app"));
  EXPECT_FALSE(ask());
}

}  // namespace helpers_dbus_main_main_running_test
