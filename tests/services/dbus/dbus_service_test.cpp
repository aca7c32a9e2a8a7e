/*
 * Connects to the session bus through Qt and asks the bus whether its own name is registered.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>

namespace services_dbus_dbus_service_test {

// The test script runs the suite inside dbus-run-session.
TEST(DBusService, SessionBusAnswers) {
  int argc = 1;
  char name[] = "tavio-test";
  char* argv[] = {name, nullptr};
  // The application object comes before the bus connection and keeps references to argc and argv,
  // which must outlive it.
  QCoreApplication app(argc, argv);
  QDBusConnection bus = QDBusConnection::sessionBus();
  ASSERT_TRUE(bus.isConnected()) << bus.lastError().message().toStdString();
  ASSERT_NE(bus.interface(), nullptr);
  EXPECT_TRUE(bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus")).value());
}

}  // namespace services_dbus_dbus_service_test
