// The helpers' server inside the test process, with a client beside it.
#include <gtest/gtest.h>

#include <cstring>

#include "helpers/dbus/xpcserver.h"
#include "helpers/dbus/xpctransport.h"
#include "helpers/xpckeys.h"
#include "tests/helpers/dbus/helper_process.h"
#include "tests/helpers/dbus/recorder.h"

namespace helpers_dbus_server_test {

using namespace tavio_test;

namespace {

// Answers every test message and notes on which thread it ran.
class ServerHandler : public LXPCServerEventNotify {
 public:
  // Handler and server need each other, so the test sets this after building the server and before
  // any client can send.
  LXPCServerBase* server = nullptr;
  int messages = 0, errors = 0, invalid = 0, sent = 0;
  bool allOnMainThread = true;
  long lastConnection = 0;

  // Once a callback runs on another thread the flag stays false, so one check at the end of the
  // test covers them all.
  void Note() { allOnMainThread = allOnMainThread && QThread::currentThread() == QCoreApplication::instance()->thread(); }
  void EvConnectionError(long connection, LXPCErrorType) override {
    Note();
    ++errors;
    server->Disconnect(connection);
  }
  void EvMessageReceived(long connection, long message, const LList<LXPCDataListable>&) override {
    Note();
    ++messages;
    lastConnection = connection;
    LList<LXPCDataListable> reply;
    LXPCDataListable::CreateAndAddToList(XPC_TEST_CONNECTION_REPLY, LXPCDataTypeBool, 1, 0, reply);
    server->SendReply(connection, message, reply);
    // A second answer to the same message is not sent.
    server->SendReply(connection, message, reply);
  }
  void EvReplyReceived(long, const LList<LXPCDataListable>&) override { Note(); }
  void EvMessageSent(long) override {
    Note();
    ++sent;
  }
  void EvInvalidConnectionAttempt() override {
    Note();
    ++invalid;
  }
};

int CountConnections(const LXPCServerBase& s) {
  int n = 0;
  // Walks the server's own list, so a connection counts from when it is linked in until it is
  // removed.
  for (LXPCConnection* c = s.connections.pFirst; c; c = c->pNext) ++n;
  return n;
}

bool RefuseAll(const char*) { return false; }

}  // namespace

TEST(XPCServer, AcceptsAnswersAndDisconnectsOnItsLoop) {
  ASSERT_NE(getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "needs the session bus of the test script";
  TestApp();
  ServerHandler handler;
  const std::string name = UniqueServiceName("InProcess");
  {
    // The server lives in an inner block so that it is gone before pServer is checked below, while
    // the handler it points to still exists.
    LXPCMachServer server(&handler);
    handler.server = &server;
    EXPECT_EQ(LXPCServerBase::pServer, &server);
    server.AddKey(XPC_TEST_CONNECTION, LXPCDataTypeBool);
    ASSERT_TRUE(server.Start(name.c_str()));
    EXPECT_TRUE(NameHasOwner(name));

    Recorder rec;
    LXPCClient client(&rec, 0);
    client.AddKey(XPC_TEST_CONNECTION_REPLY, LXPCDataTypeBool);
    ASSERT_TRUE(client.Connect(name.c_str(), 0, true));
    LXPCData item{};
    strcpy(item.key, XPC_TEST_CONNECTION);
    item.type = LXPCDataTypeBool;
    item.value = 1;
    client.SendMessage(name.c_str(), 0, &item, 1, true);
    client.SendMessage(name.c_str(), 0, &item, 1, true);
    // The client's replies and the server's sent notices arrive separately, so the wait asks for
    // both before the exact counts are checked.
    ASSERT_TRUE(SpinUntil([&] { return rec.Count(2) >= 2 && handler.sent >= 2; }));
    EXPECT_EQ(handler.messages, 2);
    // The handler called SendReply four times for two messages, so a count of 2 shows that the
    // repeated answers gave no sent notice.
    EXPECT_EQ(handler.sent, 2);
    EXPECT_EQ(CountConnections(server), 1);

    // Disconnecting twice: the second does nothing.
    const long h = handler.lastConnection;
    server.Disconnect(h);
    // The handle is already stale here: the call must neither fail nor report an error, which the
    // error count of 1 further down confirms.
    server.Disconnect(h);
    EXPECT_EQ(CountConnections(server), 0);
    // The same peer comes back as a new connection with a new handle.
    client.SendMessage(name.c_str(), 0, &item, 1, true);
    ASSERT_TRUE(SpinUntil([&] { return handler.messages == 3; }));
    // The client did not connect again. Its third message alone made the server set up a
    // connection, and the old handle h must not be reused for it.
    EXPECT_NE(handler.lastConnection, h);
    client.Disconnect(name.c_str(), 0);
    ASSERT_TRUE(SpinUntil([&] { return CountConnections(server) == 0; }));
    // The one error comes from the client leaving. The server's own two Disconnect calls added
    // none.
    EXPECT_EQ(handler.errors, 1);

    // A refused peer costs nothing but the call.
    LXPCServerSetPeerCheck(RefuseAll);
    Recorder refused;
    LXPCClient stranger(&refused, 1);
    ASSERT_TRUE(stranger.Connect(name.c_str(), 0, true));
    stranger.SendMessage(name.c_str(), 0, &item, 1, true);
    // A refusal shows on both sides: the server's handler is told of an invalid attempt, and the
    // client records an error, slot 0.
    ASSERT_TRUE(SpinUntil([&] { return handler.invalid == 1 && refused.Count(0) == 1; }));
    EXPECT_EQ(CountConnections(server), 0);
    LXPCServerSetPeerCheck(nullptr);
  }
  EXPECT_EQ(LXPCServerBase::pServer, nullptr);
  EXPECT_TRUE(handler.allOnMainThread);
}

TEST(XPCServer, TakenNameDoesNotStart) {
  TestApp();
  HelperProcess helper;
  // The helper process has to own the name first, otherwise the server below would find it free
  // and start.
  ASSERT_TRUE(helper.Start(UniqueServiceName("Taken")));
  ServerHandler handler;
  LXPCMachServer server(&handler);
  EXPECT_FALSE(server.Start(helper.service.c_str()));
  EXPECT_FALSE(server.Start(""));
}

}  // namespace helpers_dbus_server_test
