#include "foundation/pelmo.device.name.h"

#include <QNetworkInterface>

QString GetDeviceName() { return qEnvironmentVariable("COMPUTERNAME"); }

QString GetDeviceManufacturer() { return QStringLiteral("Microsoft"); }

QString GetDeviceModel() { return QStringLiteral("Windows"); }

// The address of the first network adapter that is not a loopback, as six
// upper-case hexadecimal pairs joined by ":".
QString GetMACAddress()
{
  const auto interfaces = QNetworkInterface::allInterfaces();
  for (const QNetworkInterface &ni : interfaces) {
    if (ni.flags().testFlag(QNetworkInterface::IsLoopBack))
      continue;
    const QString hw = ni.hardwareAddress().toUpper();
    if (hw.size() == 17 && hw != QLatin1String("00:00:00:00:00:00"))
      return hw;
  }
  return QStringLiteral("00:00:00:00:00:00");
}
